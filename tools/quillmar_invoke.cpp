// quillmar-invoke: runs one command through the real dispatcher on the
// headless shell, so that a shell script can drive any command.
//
//   quillmar-invoke [--setting NAME=VALUE]... [--window main|alert-popup]
//                   [--cancel-after-ms N COMMAND2 'JSON'] COMMAND 'JSON-ARGUMENTS'
//   quillmar-invoke --list-settings
//
// A channel argument is written {"__channel": "<key>"}. The output is one
// JSON line per channel message ({"channel":"<key>","message":...}) and per
// event ({"event":"<name>","payload":...}), then {"resolve":...} or
// {"reject":...}. Exit status 0 on resolve, 1 on reject, 2 on a usage error.
// The call passes the same access check as a page call from the window.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main/build_settings.hpp"
#include "app/main/command_runtime.hpp"
#include "app/main/dispatch_states.hpp"
#include "app/main/dispatcher.hpp"
#include "app/startup/setup.hpp"
#include "config/build_configuration.hpp"
#include "config/embedded_assets.hpp"
#include "records/json/json.hpp"
#include "shell/folders.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

namespace json = records::json;
using app::main::BuildSettings;

constexpr int usage_error = 2;
constexpr auto call_limit = std::chrono::minutes(10);
constexpr auto background_limit = std::chrono::seconds(15);
constexpr long long max_cancel_delay_ms = 10 * 60 * 1000;

struct Options {
  std::vector<std::pair<std::string, std::string>> settings;
  std::string window = "main";
  std::optional<long long> cancel_after_ms;
  std::string cancel_command;
  std::string cancel_json;
  std::string command;
  std::string json = "{}";
  bool list_settings = false;
};

int usage(const std::string& why) {
  std::fprintf(stderr,
               "quillmar-invoke: %s\n"
               "usage: quillmar-invoke [--setting NAME=VALUE]... [--window main|alert-popup]\n"
               "                       [--cancel-after-ms N COMMAND2 'JSON'] COMMAND 'JSON-ARGUMENTS'\n"
               "       quillmar-invoke --list-settings\n",
               why.c_str());
  return usage_error;
}

std::optional<std::string> parse_options(int argc, char** argv, Options& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--list-settings") {
      o.list_settings = true;
    } else if (a == "--setting") {
      auto v = next();
      if (!v) return "--setting needs NAME=VALUE";
      auto setting = BuildSettings::read_argument(*v);
      if (!setting) return setting.error();
      o.settings.push_back(std::move(*setting));
    } else if (a == "--window") {
      auto v = next();
      if (!v || (*v != "main" && *v != "alert-popup")) return "--window takes main or alert-popup";
      o.window = *v;
    } else if (a == "--cancel-after-ms") {
      auto n = next();
      auto command = next();
      auto body = next();
      if (!n || !command || !body) return "--cancel-after-ms needs N COMMAND2 'JSON'";
      long long ms = -1;
      auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), ms);
      if (ec != std::errc{} || end != n->data() + n->size() || ms < 0 || ms > max_cancel_delay_ms) {
        return "--cancel-after-ms takes a number of milliseconds from 0 to 600000, not " + *n;
      }
      o.cancel_after_ms = ms;
      o.cancel_command = *command;
      o.cancel_json = *body;
    } else if (a.size() > 2 && a.substr(0, 2) == "--") {
      return "unknown option " + std::string(a);
    } else {
      positional.emplace_back(a);
    }
  }
  if (o.list_settings) return positional.empty() ? std::nullopt : std::optional<std::string>("too many arguments");
  if (positional.empty()) return "no command given";
  if (positional.size() > 2) return "too many arguments";
  o.command = positional[0];
  if (positional.size() == 2) o.json = positional[1];
  return std::nullopt;
}

// Replaces each {"__channel": "<key>"} argument by a channel reference of
// the page, remembering which channel id stands for which key.
std::optional<std::string> bind_channels(const std::string& text, std::map<std::uint64_t, std::string>& channels,
                                         std::uint64_t& next_id, std::string& out) {
  auto parsed = json::parse(text);
  if (!parsed) return "the arguments are not JSON: " + parsed.error();
  if (!parsed->is_object()) return "the arguments must be a JSON object";
  for (json::Member& member : parsed->as_object()) {
    if (!member.value.is_object()) continue;
    const json::Object& inner = member.value.as_object();
    if (inner.size() != 1 || inner[0].key != "__channel") continue;
    if (!inner[0].value.is_string()) return "a channel argument names its key as a string";
    const std::uint64_t id = next_id++;
    channels[id] = inner[0].value.as_string();
    member.value = json::Value(std::string(shell::kChannelPrefix) + std::to_string(id));
  }
  auto written = json::write_compact(*parsed);
  if (!written) return written.error();
  out = std::move(*written);
  return std::nullopt;
}

std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (auto bad = parse_options(argc, argv, options)) return usage(*bad);

  BuildSettings settings = BuildSettings::from_build();
  if (options.list_settings) {
    for (const auto& [name, value] : settings.all()) std::printf("%s=%s\n", name.c_str(), value.c_str());
    return 0;
  }
  for (auto& [name, value] : options.settings) {
    if (auto set = settings.set(name, value); !set) return usage(set.error());
  }

  std::map<std::uint64_t, std::string> channels;
  std::uint64_t next_id = 1;
  std::string body;
  if (auto bad = bind_channels(options.json, channels, next_id, body)) return usage(*bad);
  std::string cancel_body;
  if (options.cancel_after_ms) {
    if (auto bad = bind_channels(options.cancel_json, channels, next_id, cancel_body)) return usage(*bad);
  }

  auto folders = shell::resolve_folders("org.quillmar.launcher", shell::process_environment());
  if (!folders) return usage("the per-user folders cannot be resolved: " + std::string(shell::message(folders.error())));

  // The configuration's access list, as the program's pages meet it.
  auto configuration = config::build_application_context(config::embedded::asset_store());
  if (!configuration) {
    std::fprintf(stderr, "quillmar-invoke: the configuration failed: %s\n", configuration.error().c_str());
    return 1;
  }
  auto context = std::make_shared<const config::ApplicationContext>(std::move(*configuration));

  shell::Builder builder;
  builder.command_handler(&app::main::dispatch_command_shim);
  // The program's set-up hook registers every state the commands name; this
  // run has no tray.
  builder.setup([](shell::App& app) { return app::startup::setup(app, app::startup::SetupServices{}); });
  shell::ShellContext shell_context;
  shell_context.identity = {context->configuration.identity.product_name, context->package.version_text,
                            context->configuration.identity.identifier, ""};
  shell::WindowDescription main_window;
  main_window.label = "main";
  main_window.page = "index.html";
  shell_context.windows.push_back(main_window);
  if (options.window == "alert-popup") {
    shell::WindowDescription popup;
    popup.label = "alert-popup";
    popup.page = "popup.html";
    shell_context.windows.push_back(popup);
  }
  shell_context.access = [context](const shell::AccessRequest& request) -> std::optional<shell::AccessGrant> {
    const config::access::CallOrigin origin{request.origin.local, request.origin.address};
    if (!context->access.decide({request.command, request.window, request.webview, origin})) return std::nullopt;
    return shell::AccessGrant{};
  };
  shell_context.assets = [](std::string_view) { return shell::AssetResponse{}; };

  auto built = shell::headless::HeadlessShell::build(std::move(builder), std::move(shell_context),
                                                     {"quillmar"}, *folders);
  if (!built) {
    std::fprintf(stderr, "quillmar-invoke: the shell cannot be built: %s\n", built.error().c_str());
    return 1;
  }
  auto& headless = **built;
  auto runtime = app::main::manage_dispatch_states(headless.app(), settings);
  if (auto started = headless.start(); !started) {
    std::fprintf(stderr, "quillmar-invoke: set-up failed: %s\n", started.error().c_str());
    return 1;
  }

  // The cancel command, N ms after the first one started, on the main
  // thread like any page call.
  std::thread canceller;
  std::optional<shell::headless::Answer> cancel_answer;
  if (options.cancel_after_ms) {
    canceller = std::thread([&headless, &options, &cancel_body, &cancel_answer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(*options.cancel_after_ms));
      headless.app().run_on_main([&headless, &options, &cancel_body, &cancel_answer] {
        cancel_answer = headless.call(options.window, options.cancel_command, shell::CallBody{false, cancel_body, {}});
      });
    });
  }

  auto answer = headless.call(options.window, options.command, shell::CallBody{false, body, {}}, {}, call_limit);
  if (canceller.joinable()) {
    canceller.join();
    headless.pump();
  }
  // Background work the command started (deliveries, say), within a bound;
  // then the messages it queued for the pages.
  runtime->wait_idle(background_limit);
  headless.pump();

  std::optional<std::pair<std::string, std::string>> last_event;
  for (const auto& d : headless.deliveries()) {
    if (d.kind == shell::headless::Delivery::Kind::Channel) {
      auto key = channels.find(d.channel);
      const std::string name = key == channels.end() ? std::to_string(d.channel) : key->second;
      std::printf("{\"channel\":%s,\"message\":%s}\n", json_string(name).c_str(), d.json.c_str());
      continue;
    }
    // A broadcast reaches every window; print it once.
    std::pair<std::string, std::string> event{d.event, d.json};
    if (last_event == event) continue;
    last_event = event;
    std::printf("{\"event\":%s,\"payload\":%s}\n", json_string(d.event).c_str(), d.json.c_str());
  }
  if (cancel_answer && !cancel_answer->ok) {
    std::fprintf(stderr, "quillmar-invoke: %s rejected: %s\n", options.cancel_command.c_str(),
                 cancel_answer->json.c_str());
  }
  if (!answer) {
    std::fprintf(stderr, "quillmar-invoke: %s did not answer in time\n", options.command.c_str());
    std::fflush(stdout);
    std::_Exit(1);
  }
  std::printf("{\"%s\":%s}\n", answer->ok ? "resolve" : "reject", answer->json.c_str());
  std::fflush(stdout);
  return answer->ok ? 0 : 1;
}
