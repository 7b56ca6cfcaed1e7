// The program's entry: registers the shell's services and the program's
// hooks, builds the compiled configuration on a thread of its own, builds the
// desktop shell from both and runs its event loop until the program exits.
// `--help` and `--version` answer on standard output and end it with status
// 0 before any of that; an argument it does not know ends it with status 2.
//
// Exit status 101 when the configuration thread cannot be made or the
// configuration fails, and when the shell cannot be built; 2 for an argument
// it does not know (with the usage on standard error), and when a test
// build started with --automation is given a setting it cannot apply;
// otherwise the code the event loop ends with.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main/build_settings.hpp"
#include "app/startup/setup.hpp"
#include "config/asset_protocol.hpp"
#include "config/build_configuration.hpp"
#include "config/embedded_assets.hpp"
#include "config/page_facts.hpp"
#include "host/local_time.hpp"
#include "records/result.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/services/desktop_notifier.hpp"
#include "shell/gtk/services/desktop_tray.hpp"
#include "shell/gtk/services/gio_opener.hpp"
#include "shell/gtk/services/gtk_folder_picker.hpp"
#ifdef QUILLMAR_HAS_SECRET_SERVICE
#include "host/credentials/secret_service.hpp"
#endif

#include "app/startup/commands.hpp"

namespace {

constexpr int start_failure = 101;
constexpr std::size_t configuration_stack = 8u * 1024 * 1024;

// The identity the configuration is built with. A test build gives it a
// version that does not parse, so that the builder fails as a real failure
// would.
config::Identity configured_identity() {
  config::Identity id = config::identity();
#ifdef QUILLMAR_CONFIGURATION_FAULT
  id.version = "0.8";
#endif
  return id;
}

struct ConfigurationJob {
  config::AssetStore store;
  std::optional<records::Result<config::ApplicationContext, std::string>> result;
};

void* build_configuration(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  try {
    job->result.emplace(config::build_application_context(job->store, configured_identity()));
  } catch (const std::exception& e) {
    job->result.emplace(records::Err{std::string(e.what())});
  } catch (...) {
    job->result.emplace(records::Err{std::string("unknown failure")});
  }
  return nullptr;
}

// Runs the configuration builder on a thread with an 8 MiB stack and waits
// for it; ends the process with 101 when that fails.
config::ApplicationContext build_configuration_on_its_thread(config::AssetStore store) {
  ConfigurationJob job{store, std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  const bool created = pthread_attr_init(&attributes) == 0 &&
                       pthread_attr_setstacksize(&attributes, configuration_stack) == 0 &&
                       pthread_create(&thread, &attributes, &build_configuration, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(start_failure);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    const std::string why = job.result ? job.result->error() : std::string("no result");
    std::fprintf(stderr, "the generated configuration failed during creation: %s\n", why.c_str());
    std::exit(start_failure);
  }
  return std::move(**job.result);
}

shell::WindowDescription window_description(const config::WindowSettings& w) {
  shell::WindowDescription d;
  d.label = w.label;
  d.page = w.url;
  d.title = w.title;
  d.inner_size = {static_cast<double>(w.width), static_cast<double>(w.height)};
  if (w.min_width && w.min_height) {
    d.min_size = shell::Size{static_cast<double>(*w.min_width), static_cast<double>(*w.min_height)};
  }
  d.center = w.center;
  d.resizable = w.resizable;
  d.visible = w.visible;
  d.decorated = w.decorations;
  d.shadow = w.shadow;
  d.always_on_top = w.always_on_top;
  d.focused = w.focus;
  d.skip_taskbar = w.skip_taskbar;
  return d;
}

// The shell's view of the configuration: the windows to create, the access
// decision, the asset protocol and the opener.
shell::ShellContext shell_context(const std::shared_ptr<const config::ApplicationContext>& app) {
  shell::ShellContext context;
  const auto& c = app->configuration;
  context.identity = {c.identity.product_name, app->package.version_text, c.identity.identifier, ""};
  for (const auto& w : c.windows) {
    if (w.create) context.windows.push_back(window_description(w));
  }

  context.access = [app](const shell::AccessRequest& request) -> std::optional<shell::AccessGrant> {
    const config::access::CallOrigin origin{request.origin.local, request.origin.address};
    auto decided = app->access.decide({request.command, request.window, request.webview, origin});
    if (!decided) return std::nullopt;
    shell::AccessGrant grant;
    for (const config::access::Grant* g : decided->grants) {
      if (!g->scope) continue;
      const auto scope = app->access.command_scopes().find(*g->scope);
      if (scope == app->access.command_scopes().end()) continue;
      for (const auto& e : scope->second.allowed) grant.allowed.push_back({e.url.text(), e.app});
      for (const auto& e : scope->second.denied) grant.denied.push_back({e.url.text(), e.app});
    }
    return grant;
  };

  const config::ContentSecurityPolicy policy = c.security.policy;
  context.assets = [app, policy](std::string_view path) {
    config::AssetResponse served = config::serve_asset(*app->assets, policy, path);
    shell::AssetResponse response;
    response.status = served.status;
    response.body = std::move(served.body);
    for (auto& [name, value] : served.headers) {
      if (name == "Content-Type") {
        response.content_type = std::move(value);
      } else {
        response.headers.emplace_back(std::move(name), std::move(value));
      }
    }
    return response;
  };

  // The project's page, for the links the pages make to it.
  context.page_scripts.push_back(config::build_facts_script(config::project_page_of_build()));

  auto opener = std::make_shared<shell::services::GioOpener>();
  context.open_url = [opener](const std::string& url, shell::OpenUrlDone done) {
    opener->open_url(url, [done = std::move(done)](records::Result<void, shell::services::OpenerError> opened) {
      if (!opened) {
        done(records::Err{std::string(shell::services::message(opened.error()))});
      } else {
        done({});
      }
    });
  };
  return context;
}

constexpr const char* usage_text =
    "Usage: quillmar [--background]\n"
    "\n"
    "Quillmar: the launcher and server browser for Medal of Honor: Allied Assault,\n"
    "Spearhead and Breakthrough.\n"
    "\n"
    "Options:\n"
    "  --background  start in the notification area with the main window hidden\n"
    "                (where the desktop has none, starting Quillmar again shows\n"
    "                the window)\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n";

constexpr int usage_failure = 2;

// The first argument after the program's path that is not one of its
// options (a test build also takes --automation and --setting NAME=VALUE, a
// build with automation alone only --automation),
// or none.
std::optional<std::string> unknown_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--background" || arg == "--help" || arg == "-h" || arg == "--version") continue;
#ifdef QUILLMAR_SHELL_AUTOMATION
    if (arg == "--automation") continue;
#endif
#ifdef QUILLMAR_SHELL_TEST_HOOKS
    if (arg == "--setting") {
      ++i;  // its value, whatever it is; a missing one is told by the settings
      continue;
    }
#endif
    return arg;
  }
  return std::nullopt;
}

// An argument the program does not know ends it with status 2 and the usage
// on standard error, before the second-start guard or any display.
std::optional<int> refuse_unknown_argument(const std::vector<std::string>& args) {
  const auto unknown = unknown_argument(args);
  if (!unknown) return std::nullopt;
  const bool option = !unknown->empty() && unknown->front() == '-';
  std::fprintf(stderr, "quillmar: %s '%s'\n\n%s", option ? "unknown option" : "unexpected argument", unknown->c_str(),
               usage_text);
  return usage_failure;
}

// `--help` (or `-h`) and `--version` anywhere after the program's path answer on
// standard output and end the process with status 0, before the
// second-start guard or any display: nothing else runs.
std::optional<int> answer_information_request(const std::vector<std::string>& args) {
  const auto asks = [&args](std::string_view flag) {
    return args.size() > 1 && std::find(args.begin() + 1, args.end(), flag) != args.end();
  };
  if (asks("--help") || asks("-h")) {
    std::fputs(usage_text, stdout);
  } else if (asks("--version")) {
    const config::Identity id = config::identity();
    std::printf("%s %s\n", id.product_name.c_str(), id.version.c_str());
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

#ifdef QUILLMAR_SHELL_TEST_HOOKS
// A test build started with --automation takes `--setting NAME=VALUE`
// (repeatable, in the command test tool's form) over the compiled settings,
// so that an end-to-end run points the program at loopback fakes. A setting
// it cannot apply fails the start; without --automation the argument means
// nothing, as in the player's build.
records::Result<void, std::string> apply_test_settings(const std::vector<std::string>& args,
                                                       app::main::BuildSettings& settings) {
  if (args.size() < 2 || std::find(args.begin() + 1, args.end(), "--automation") == args.end()) return {};
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--setting") continue;
    if (i + 1 == args.size()) return records::Err{std::string("--setting needs NAME=VALUE")};
    auto setting = app::main::BuildSettings::read_argument(args[++i]);
    if (!setting) return records::Err{setting.error()};
    if (auto set = settings.set(setting->first, std::move(setting->second)); !set) return records::Err{set.error()};
  }
  return {};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  host::settle_local_time_zone();
  std::vector<std::string> args(argv, argv + argc);
  if (auto answered = answer_information_request(args)) return *answered;
  if (auto refused = refuse_unknown_argument(args)) return *refused;
  shell::Builder builder;
  builder.single_instance(&app::startup::on_second_instance);
  app::startup::SetupServices services;
  services.tray = std::make_shared<shell::services::DesktopTrayFactory>();
  services.folder_picker = [] { return std::make_shared<shell::services::GtkFolderPicker>(); };
  services.notifier = [] { return std::make_shared<shell::services::DesktopNotifier>(); };
  services.settings = app::main::BuildSettings::from_build();
#ifdef QUILLMAR_HAS_SECRET_SERVICE
  services.credentials = host::credentials::secret_service_store();
#endif
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  if (auto applied = apply_test_settings(args, *services.settings); !applied) {
    std::fprintf(stderr, "error while starting Quillmar: %s\n", applied.error().c_str());
    return usage_failure;
  }
#endif
  builder.setup([services](shell::App& a) { return app::startup::setup(a, services); });
  builder.on_window_event(&app::startup::forward_window_event);
  builder.command_handler(app::startup::command_handler());

  auto context = std::make_shared<const config::ApplicationContext>(
      build_configuration_on_its_thread(config::embedded::asset_store()));

  auto built = shell::gtk::build(std::move(builder), shell_context(context), std::move(args));
  if (!built) {
    std::fprintf(stderr, "error while running Quillmar: %s\n", built.error().c_str());
    return start_failure;
  }
  (*built)->run();
}
