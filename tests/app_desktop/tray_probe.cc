// The program's start-up hooks on the real shell, for the tray and window
// checks under Xvfb: the set-up hook with the desktop tray, the window-event
// handler and the second-start callback, as the program registers them.
//
//   tray-probe [--watcher] [args...]
//
// With --watcher a StatusNotifierWatcher with a host answers on the session
// bus (in this process, on its own connection). The probe then asks for
// close-to-tray, closes the main window as its close button does, and prints
// what happens, one line each (SIGUSR1 closes the main window again):
//   CLOSE_TO_TRAY ok | CLOSE_TO_TRAY error=<text>
//   ITEM <bus name of the tray item>
//   CLOSE main prevented | CLOSE main allowed
//   WINDOW main visible=<0|1> ...      (each time the main window changes)
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/startup/setup.hpp"
#include "app/tray/tray.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/services/desktop_tray.hpp"
#include "tests/desktop_services/bus_fixture.hpp"

namespace {

constexpr const char* watcher_xml = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface>
</node>)";

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::unique_ptr<services_test::FakeService> start_watcher() {
  auto watcher = std::make_unique<services_test::FakeService>(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", watcher_xml,
      [](const std::string& method, GVariant*, const std::string& sender, GError**) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") print_line("ITEM " + sender);
        return nullptr;
      },
      [](const std::string& name) -> GVariant* {
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        if (name == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
        return nullptr;
      });
  return watcher;
}

constexpr const char* page = "<!doctype html><html><body>Quillmar</body></html>";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool with_watcher = false;
  for (const auto& arg : args) with_watcher = with_watcher || arg == "--watcher";
  std::unique_ptr<services_test::FakeService> watcher;
  if (with_watcher) {
    watcher = start_watcher();
    if (!watcher->ready()) {
      print_line("WATCHER failed");
      return 2;
    }
  }

  shell::Builder builder;
  builder.single_instance(&app::startup::on_second_instance);
  app::startup::SetupServices services;
  services.tray = std::make_shared<shell::services::DesktopTrayFactory>(
      shell::services::DesktopTrayOptions{30000, false});  // generous: a loaded machine
  builder.setup([services](shell::App& a) -> records::Result<void, std::string> {
    auto done = app::startup::setup(a, services);
    if (!done) return done;
    a.run_on_main([&a] {
      auto asked = app::tray::set_close_to_tray(a, true);
      print_line(asked ? std::string("CLOSE_TO_TRAY ok") : "CLOSE_TO_TRAY error=" + asked.error());
      shell::gtk::request_close(a, "main");
    });
    g_unix_signal_add(SIGUSR1, [](gpointer data) -> gboolean {
      shell::gtk::request_close(*static_cast<shell::App*>(data), "main");
      return G_SOURCE_CONTINUE;
    }, &a);
    // SIGUSR2: close-to-tray off, then a close, which ends the program.
    g_unix_signal_add(SIGUSR2, [](gpointer data) -> gboolean {
      auto& app = *static_cast<shell::App*>(data);
      auto off = app::tray::set_close_to_tray(app, false);
      print_line(off ? std::string("CLOSE_TO_TRAY off") : "CLOSE_TO_TRAY error=" + off.error());
      shell::gtk::request_close(app, "main");
      return G_SOURCE_CONTINUE;
    }, &a);
    // Reports the main window whenever it changes.
    auto last = std::make_shared<std::string>();
    g_timeout_add_full(G_PRIORITY_DEFAULT, 100, [](gpointer data) -> gboolean {
      auto* pair = static_cast<std::pair<shell::App*, std::shared_ptr<std::string>>*>(data);
      for (const auto& line : shell::gtk::describe_windows(*pair->first)) {
        if (line.rfind("main ", 0) == 0 && line != *pair->second) {
          *pair->second = line;
          print_line("WINDOW " + line);
        }
      }
      return G_SOURCE_CONTINUE;
    }, new std::pair<shell::App*, std::shared_ptr<std::string>>(&a, last), nullptr);
    return {};
  });
  builder.on_window_event(&app::startup::forward_window_event);
  builder.on_window_event([](shell::Window& window, shell::WindowEvent& event) {
    if (event.kind() == shell::WindowEvent::Kind::CloseRequested) {
      print_line("CLOSE " + window.label() + (event.close_prevented() ? " prevented" : " allowed"));
    }
  });

  shell::ShellContext context;
  context.identity = {"Quillmar", "0.8.0", "org.quillmar.tray-probe", {}};
  shell::WindowDescription main;
  main.label = "main";
  main.title = "Quillmar";
  context.windows.push_back(main);
  context.access = [](const shell::AccessRequest&) { return std::optional<shell::AccessGrant>(shell::AccessGrant{}); };
  context.assets = [](std::string_view) {
    shell::AssetResponse response;
    response.content_type = "text/html";
    response.body = page;
    return response;
  };
  auto built = shell::gtk::build(std::move(builder), std::move(context), std::move(args));
  if (!built) {
    print_line("BUILD " + built.error());
    return 101;
  }
  (*built)->run();
}
