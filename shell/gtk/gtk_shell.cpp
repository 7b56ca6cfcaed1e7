#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/folders.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/single_instance.hpp"

namespace shell::gtk {

namespace {

// Hands second starts to the application; those that arrive while it is
// still being built wait for it.
struct HandOver {
  SecondStartCallback callback;
  std::mutex mutex;
  GtkApp* app = nullptr;
  std::vector<SecondStart> waiting;

  void deliver(SecondStart start) {
    std::lock_guard lock(mutex);
    if (!app) {
      if (waiting.size() < 64) waiting.push_back(std::move(start));
      return;
    }
    post(std::move(start));
  }
  void attach(GtkApp* target) {
    std::lock_guard lock(mutex);
    app = target;
    for (auto& start : waiting) post(std::move(start));
    waiting.clear();
  }
  void post(SecondStart start) {
    GtkApp* target = app;
    target->run_on_main([target, callback = callback, start = std::move(start)]() mutable {
      callback(*target, std::move(start.args), std::move(start.working_folder));
    });
  }
};

class GtkShellImpl final : public Shell {
 public:
  GtkShellImpl(std::unique_ptr<GtkApp> app, SetupHook setup) : app_(std::move(app)), setup_(std::move(setup)) {}
  App& app() override { return *app_; }
  [[noreturn]] void run() override { app_->run(std::move(setup_)); }

 private:
  std::unique_ptr<GtkApp> app_;
  SetupHook setup_;
};

}  // namespace

records::Result<std::unique_ptr<Shell>, std::string> build(Builder builder, ShellContext context,
                                                           std::vector<std::string> args) {
  auto [second_start, services, setup, listeners, handler] = std::move(builder).collected();

  auto env = process_environment();
  auto folders = resolve_folders(context.identity.identifier, env);
  if (!folders) {
    // The program still runs; the web view keeps its data where WebKit
    // keeps it by default, and the folders read as empty.
    std::fprintf(stderr,
                 "failed to resolve the app local data directory, the webview falls back to its default "
                 "data directory: %s\n",
                 std::string(message(folders.error())).c_str());
    folders = Folders{};
  }
  char exe[4096];
  ssize_t exe_length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (exe_length > 0) context.identity.executable.assign(exe, std::size_t(exe_length));

  // The second-start guard: before any display, window or log exists.
  std::unique_ptr<InstanceGuard> guard;
  auto guard_target = std::make_shared<HandOver>();
  if (second_start) {
    SecondStart mine;
    mine.args = args;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) mine.working_folder = cwd;
    auto folder = guard_folder(context.identity.identifier, env);
    records::Result<InstanceGuard::Outcome, GuardError> outcome = records::Err{GuardError::FolderUnusable};
    if (folder) {
      guard_target->callback = second_start;
      outcome = InstanceGuard::acquire(*folder, mine,
                                       [guard_target](SecondStart start) { guard_target->deliver(std::move(start)); });
    }
    if (!outcome && outcome.error() == GuardError::NoAnswer) {
      // A running copy holds the lock but does not answer: a second copy
      // beside it would share its files, so this one stops.
      return records::Err{std::string(message(outcome.error()))};
    }
    if (!outcome) {
      // Without the guard the program still runs; it just cannot hand over.
      std::fprintf(stderr, "%s: %s\n", context.identity.product_name.c_str(),
                   folder ? std::string(message(outcome.error())).c_str() : "no single-instance folder");
    } else if (std::holds_alternative<InstanceGuard::Forwarded>(*outcome)) {
      std::fflush(nullptr);
      std::exit(0);
    } else {
      guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*outcome));
    }
  }

  // X11 first (the alert pop-up needs placement and keep-above), Wayland
  // where no X server answers; the environment's choice wins.
  setenv("GDK_BACKEND", "x11,wayland", 0);
  // The window's class (X11) and application id (Wayland) are the desktop
  // entry's id, so the desktop ties the windows to the menu entry and icon.
  if (!context.identity.identifier.empty()) g_set_prgname(context.identity.identifier.c_str());
  if (!context.identity.product_name.empty()) g_set_application_name(context.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return records::Err{std::string("cannot open the display")};

  bool automation = false;
#ifdef QUILLMAR_SHELL_AUTOMATION
  for (const auto& arg : args) automation = automation || arg == "--automation";
#endif
  auto app = std::make_unique<GtkApp>(std::move(context), std::move(args), std::move(*folders), std::move(handler),
                                      std::move(listeners));
  if (!app->set_up_web_context(automation)) return records::Err{std::string("cannot create the web context")};
  guard_target->attach(app.get());
  app->keep_guard(std::move(guard));
  for (const auto& service : services) {
    if (auto done = service->set_up(*app); !done) return records::Err{service->name() + ": " + done.error()};
  }
  return std::unique_ptr<Shell>(new GtkShellImpl(std::move(app), std::move(setup)));
}

}  // namespace shell::gtk
