// quillmar-invoke: runs commands through the real dispatcher on the headless
// shell, so that a shell script can drive any command, and runs that need
// one process's memory can chain several.
//
//   quillmar-invoke [options] COMMAND ['JSON'] [--then WINDOW COMMAND 'JSON']...
//   quillmar-invoke --list-settings
//   quillmar-invoke --help
//
//   --setting NAME=VALUE         a build setting for this run (repeatable)
//   --window main|alert-popup    the window the first command comes from
//   --cancel-after-ms N COMMAND2 'JSON'
//                                COMMAND2 from the last command's window, N ms
//                                after the last command started (repeatable)
//   --folder-answer PATH|none|drop
//                                every folder dialog of the run: PATH is chosen,
//                                none dismisses it, drop never answers (none)
//   --linger-ms N                stay N ms after the last answer, printing what
//                                arrives (notification clicks, events)
//   --background-ms N            wait up to N ms after each answer for the work
//                                its command left running (15000)
//   --start-playing GAME HOSTNAME
//                                report GAME started now on HOSTNAME (as a join
//                                does) before the first command
//
// Desktop notifications go to the session bus's notification server, as the
// program's do; its answers and clicks are read on this tool's main thread.
//
// Each --then command runs once the command before it answered, in the
// same process, with the same states and settings. A channel argument is
// written {"__channel": "<key>"}. The output streams as it comes, one JSON
// line each: {"channel":"<key>","message":...} per channel message,
// {"event":"<name>","payload":...} per event emission, {"dialog":"<title>"}
// per folder dialog opened, and each command's lines end in its own
// {"resolve":...} or {"reject":...}. A command that ends the program (an
// installed update) answers nothing: the lines so far are followed by
// {"exit":N} and the tool exits with N. The log never writes to standard
// output. Exit status: the last command's, 0 on resolve and 1 on reject; 2
// on a usage error (the usage then goes to standard error; asked for with
// --help, to standard output with status 0). Each call passes the same access check as a page call
// from its window.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main/build_settings.hpp"
#include "app/main/command_runtime.hpp"
#include "app/startup/commands.hpp"
#include "app/startup/setup.hpp"
#include "config/build_configuration.hpp"
#ifdef QUILLMAR_HAS_SECRET_SERVICE
#include "host/credentials/secret_service.hpp"
#endif
#include "app/presence/bodies.hpp"
#include "config/embedded_assets.hpp"
#include "host/local_time.hpp"
#include "records/enums.hpp"
#include "shell/folders.hpp"
#include "shell/headless/folder_dialogs.hpp"
#include "shell/headless/headless_shell.hpp"
#include "tools/invoke/options.hpp"
#include "tools/invoke/run.hpp"

#ifdef QUILLMAR_INVOKE_NOTIFIER
#include <glib.h>

#include "shell/gtk/services/desktop_notifier.hpp"
#endif

namespace {

using app::main::BuildSettings;
namespace invoke = tools::invoke;

int usage(const std::string& why) {
  std::fprintf(stderr, "quillmar-invoke: %s\n%.*s", why.c_str(), static_cast<int>(invoke::usage_text().size()),
               invoke::usage_text().data());
  return invoke::usage_error;
}

// One whole line (or the lines of one hand-over) on standard output, out at
// once in one write when the buffer holds it. The stream stays locked
// throughout: a dialog's line, printed from another thread, comes whole
// before or after it.
void print_line(const std::string& line) {
  ::flockfile(stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  ::funlockfile(stdout);
}

// Room for a hand-over of a sweep's progress lines, so that it goes out in one write.
constexpr std::size_t output_buffer_size = std::size_t{1} << 16;

// A page applies a sweep's progress at most once a frame; the run's channel
// messages are handed over no more often than that.
constexpr auto channel_pace = std::chrono::milliseconds(16);

void print_note(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

// An exception that escapes (no memory left) ends the tool as std::terminate does.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  host::settle_local_time_zone();
  std::setvbuf(stdout, nullptr, _IOFBF, output_buffer_size);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = invoke::parse_options(args);
  if (!options) return usage(options.error());
  if (options->help) {
    std::fwrite(invoke::usage_text().data(), 1, invoke::usage_text().size(), stdout);
    return 0;
  }

  BuildSettings settings = BuildSettings::from_build();
  if (options->list_settings) {
    for (const auto& [name, value] : settings.all()) std::printf("%s=%s\n", name.c_str(), value.c_str());
    return 0;
  }
  for (auto& [name, value] : options->settings) {
    if (auto set = settings.set(name, value); !set) return usage(set.error());
  }
  auto plan = invoke::make_plan(*options);
  if (!plan) return usage(plan.error());

  auto folders = shell::resolve_folders("org.quillmar.launcher", shell::process_environment());
  if (!folders)
    return usage("the per-user folders cannot be resolved: " + std::string(shell::message(folders.error())));

  // The configuration's access list, as the program's pages meet it.
  auto configuration = config::build_application_context(config::embedded::asset_store());
  if (!configuration) {
    std::fprintf(stderr, "quillmar-invoke: the configuration failed: %s\n", configuration.error().c_str());
    return 1;
  }
  auto context = std::make_shared<const config::ApplicationContext>(std::move(*configuration));

  shell::Builder builder;
  builder.service(shell::headless::folder_dialog_service(
      options->folder_answer, [](const std::string& title) { print_line(invoke::dialog_line(title)); }));
  builder.command_handler(app::startup::command_handler());
  // The program's set-up hook registers every state the commands name and
  // takes the start's steps, as the program's start does; this run has no
  // tray, and keeps RCON passwords in the system's keyring as the program
  // does.
  app::startup::SetupServices services;
  services.settings = settings;
#ifdef QUILLMAR_INVOKE_NOTIFIER
  // Only where a session bus is named: no bus is started for a run.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
    services.notifier = [] { return std::make_shared<shell::services::DesktopNotifier>(); };
  }
#endif
#ifdef QUILLMAR_HAS_SECRET_SERVICE
  services.credentials = host::credentials::secret_service_store();
#endif
  builder.setup([services](shell::App& app) { return app::startup::setup(app, services); });
  shell::ShellContext shell_context;
  shell_context.identity = {context->configuration.identity.product_name, context->package.version_text,
                            context->configuration.identity.identifier, ""};
  for (const std::string& label : invoke::windows_of(*plan)) {
    shell::WindowDescription window;
    window.label = label;
    window.page = label == "main" ? "index.html" : "popup.html";
    shell_context.windows.push_back(window);
  }
  shell_context.access = [context](const shell::AccessRequest& request) -> std::optional<shell::AccessGrant> {
    const config::access::CallOrigin origin{request.origin.local, request.origin.address};
    if (!context->access.decide({request.command, request.window, request.webview, origin})) return std::nullopt;
    return shell::AccessGrant{};
  };
  shell_context.assets = [](std::string_view) { return shell::AssetResponse{}; };

  auto built =
      shell::headless::HeadlessShell::build(std::move(builder), std::move(shell_context), {"quillmar"}, *folders);
  if (!built) {
    std::fprintf(stderr, "quillmar-invoke: the shell cannot be built: %s\n", built.error().c_str());
    return 1;
  }
  auto& headless = **built;
  headless.pace_channel_messages(channel_pace);
  if (auto started = headless.start(); !started) {
    std::fprintf(stderr, "quillmar-invoke: set-up failed: %s\n", started.error().c_str());
    return 1;
  }
  const auto runtime = headless.app().state<app::main::CommandRuntime>();
  if (!runtime) {
    std::fprintf(stderr, "quillmar-invoke: set-up registered no command runtime\n");
    return 1;
  }

  if (options->start_playing) {
    records::TargetGame game;
    for (records::TargetGame g : records::TargetGame::all) {
      if (g.wire_name() == options->start_playing->first) game = g;
    }
    app::presence::start_playing(headless.app(),
                                 {options->start_playing->second, std::chrono::system_clock::now(), game});
  }

  invoke::Limits limits;
  if (options->background_ms) limits.background = std::chrono::milliseconds(*options->background_ms);
  const invoke::RunEnd end = invoke::run_plan(
      headless, *plan, &print_line, &print_note,
      [&runtime](std::chrono::milliseconds bound) { return runtime->wait_idle(bound); }, limits);
  if (options->linger_ms && !end.unanswered) {
    std::function<void()> glib_loop;
#ifdef QUILLMAR_INVOKE_NOTIFIER
    glib_loop = [] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    };
#endif
    invoke::linger(headless, std::chrono::milliseconds(*options->linger_ms), &print_line, glib_loop);
  }
  std::fflush(nullptr);
  // A command still at work cannot be waited for: end without unwinding.
  if (end.unanswered) std::_Exit(end.status);
  return end.status;
}
