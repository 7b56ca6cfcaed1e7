/*
 * Turns a list of command-line arguments into one Options value, or into the text of the first
 * error met. A single pass fills in the options as they come, while plain arguments and --then
 * steps are set aside. After the pass, the plain arguments form the first step, the --then steps
 * follow in their order, and the timed cancel commands take the window of the last step. The small
 * helpers check numbers, window names and folder paths and keep no state.
 */
#include "tools/invoke/options.hpp"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/main/build_settings.hpp"

namespace tools::invoke {
namespace {

// Equals 600000, the figure spelled out in the error messages below, so the two have to change
// together.
constexpr long long max_option_ms = 10 * 60 * 1000;

// A whole decimal count of milliseconds from 0 to ten minutes.
std::optional<long long> milliseconds(const std::optional<std::string>& text) {
  // A missing argument gives the same empty result as a bad one, so callers can pass next()
  // straight in and report both with one message.
  if (!text) return std::nullopt;
  long long ms = -1;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
  // The whole text must be used up: "12x" stops early and is refused, as are "-5" and numbers too
  // large for the type. 600000 still passes, 600001 does not.
  if (ec != std::errc{} || end != text->data() + text->size() || ms < 0 || ms > max_option_ms) {
    return std::nullopt;
  }
  return ms;
}

bool is_window(std::string_view name) { return name == "main" || name == "alert-popup"; }

// A chosen folder is answered as a dialog answers it: an absolute path.
std::string absolute_folder(const std::string& path) {
  // If no absolute path can be formed, the text is returned unchanged. Otherwise dots are resolved
  // by text alone: with the working folder /srv, "a/../b" becomes "/srv/b".
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string_view usage_text() {
  return "usage: quillmar-invoke [options] COMMAND ['JSON'] [--then WINDOW COMMAND 'JSON']...\n"
         "       quillmar-invoke --list-settings\n"
         "       quillmar-invoke --help\n"
         "options:\n"
         "  --setting NAME=VALUE         a build setting for this run (repeatable)\n"
         "  --window main|alert-popup    the window the first command comes from (main)\n"
         "  --cancel-after-ms N COMMAND2 'JSON'\n"
         "                               calls COMMAND2 from the last command's window\n"
         "                               N ms after the last command started\n"
         "                               (repeatable: each runs at its own time)\n"
         "  --folder-answer PATH|none|drop\n"
         "                               answers every folder dialog of the run: PATH is\n"
         "                               chosen, none dismisses it, drop never answers\n"
         "                               (none)\n"
         "  --linger-ms N                stays N ms after the last answer and prints what\n"
         "                               arrives meanwhile (notification clicks, events)\n"
         "  --background-ms N            waits up to N ms after each answer for the work\n"
         "                               the command left running (15000)\n"
         "  --start-playing GAME HOSTNAME\n"
         "                               before the first command, reports GAME\n"
         "                               (allied_assault, spearhead, breakthrough) started\n"
         "                               now on the server HOSTNAME, as a join does\n"
         "  --then WINDOW COMMAND 'JSON' runs COMMAND from WINDOW (main or alert-popup)\n"
         "                               once the command before it answered, in the\n"
         "                               same process\n";
}

records::Result<Options, std::string> parse_options(std::span<const std::string_view> args) {
  Options o;
  std::string first_window = "main";
  std::vector<Step> then;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Moves i forward, so the loop does not see the value again as an option. It takes whatever
    // comes next, even text starting with "--", and leaves i alone when nothing is left.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string(args[++i]);
    };
    // Ends the parse at once, so arguments after it are not checked; an error before it has
    // already been returned.
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    }
    if (a == "--list-settings") {
      o.list_settings = true;
    } else if (a == "--setting") {
      auto v = next();
      if (!v) return records::Err{std::string("--setting needs NAME=VALUE")};
      auto setting = app::main::BuildSettings::read_argument(*v);
      if (!setting) return records::Err{setting.error()};
      o.settings.push_back(std::move(*setting));
    } else if (a == "--window") {
      auto v = next();
      if (!v || !is_window(*v)) return records::Err{std::string("--window takes main or alert-popup")};
      first_window = *v;
    } else if (a == "--cancel-after-ms") {
      // The three reads are separate statements because their order decides which argument lands
      // where.
      auto n = next();
      auto command = next();
      auto body = next();
      if (!n || !command || !body) return records::Err{std::string("--cancel-after-ms needs N COMMAND2 'JSON'")};
      const auto ms = milliseconds(n);
      if (!ms) return records::Err{"--cancel-after-ms takes a number of milliseconds from 0 to 600000, not " + *n};
      // The first use fills cancel, later ones go to further_cancels. The window stays empty for
      // now, because a later --then can still change which step is last.
      if (o.cancel_after_ms) {
        o.further_cancels.push_back({*ms, {{}, *command, *body}});
      } else {
        o.cancel_after_ms = ms;
        o.cancel = {{}, *command, *body};
      }
    } else if (a == "--folder-answer") {
      auto v = next();
      if (!v) return records::Err{std::string("--folder-answer needs PATH, none or drop")};
      auto answer = shell::headless::FolderDialogAnswer::read(*v);
      if (!answer) return records::Err{"--folder-answer takes PATH, none or drop: " + answer.error()};
      // Only a real folder is made absolute; the other kinds of answer carry no path to resolve.
      if (answer->kind == shell::headless::FolderDialogAnswer::Kind::Folder) {
        answer->folder = absolute_folder(answer->folder);
      }
      o.folder_answer = std::move(*answer);
    } else if (a == "--linger-ms") {
      const auto ms = milliseconds(next());
      if (!ms) return records::Err{std::string("--linger-ms takes a number of milliseconds from 0 to 600000")};
      o.linger_ms = ms;
    } else if (a == "--background-ms") {
      const auto ms = milliseconds(next());
      if (!ms) return records::Err{std::string("--background-ms takes a number of milliseconds from 0 to 600000")};
      o.background_ms = ms;
    } else if (a == "--start-playing") {
      auto game = next();
      auto host = next();
      if (!game || !host) return records::Err{std::string("--start-playing needs GAME HOSTNAME")};
      if (*game != "allied_assault" && *game != "spearhead" && *game != "breakthrough") {
        return records::Err{"--start-playing takes allied_assault, spearhead or breakthrough, not " + *game};
      }
      o.start_playing = std::pair{*game, *host};
    } else if (a == "--then") {
      auto window = next();
      auto command = next();
      auto body = next();
      if (!window || !command || !body) return records::Err{std::string("--then needs WINDOW COMMAND 'JSON'")};
      if (!is_window(*window)) return records::Err{"--then takes the window main or alert-popup, not " + *window};
      // Held back in its own list because the first command may still follow on the command line,
      // and it has to be the first step.
      then.push_back({*window, *command, *body});
    } else if (a.size() > 2 && a.substr(0, 2) == "--") {
      return records::Err{"unknown option " + std::string(a)};
    } else {
      positional.emplace_back(a);
    }
  }
  // Checked after the loop, so --setting values on either side of --list-settings are kept. No
  // command is needed in this mode, and giving one is an error.
  if (o.list_settings) {
    if (!positional.empty() || !then.empty()) return records::Err{std::string("too many arguments")};
    return o;
  }
  if (positional.empty()) return records::Err{std::string("no command given")};
  if (positional.size() > 2) return records::Err{std::string("too many arguments")};
  // A command without a body gets an empty JSON object: "--window alert-popup foo" gives the step
  // alert-popup, foo, {}.
  o.steps.push_back({first_window, positional[0], positional.size() == 2 ? positional[1] : "{}"});
  for (auto& step : then) o.steps.push_back(std::move(step));
  // back() is valid because the first step was added just above. With "foo --then alert-popup bar
  // {}", all cancel commands come from alert-popup.
  o.cancel.window = o.steps.back().window;
  for (auto& further : o.further_cancels) further.second.window = o.cancel.window;
  return o;
}

}  // namespace tools::invoke
