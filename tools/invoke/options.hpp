// The command line of quillmar-invoke, read into what one run does.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.hpp"
#include "shell/headless/folder_dialogs.hpp"

namespace tools::invoke {

inline constexpr int usage_error = 2;

// One call from a page: the window it comes from, the command, its JSON
// arguments (channels still written {"__channel": "<key>"}).
struct Step {
  std::string window;
  std::string command;
  std::string json;
};

struct Options {
  std::vector<std::pair<std::string, std::string>> settings;
  // The first command, then one per --then, in the order they run.
  std::vector<Step> steps;
  // The cancel command, called from the last command's window this many
  // milliseconds after the last command started.
  std::optional<long long> cancel_after_ms;
  Step cancel;
  // Each further --cancel-after-ms, in the order given: its delay and its
  // command, from the same window.
  std::vector<std::pair<long long, Step>> further_cancels;
  // How every folder dialog of the run is answered.
  shell::headless::FolderDialogAnswer folder_answer;
  bool list_settings = false;
  // --help: the usage text on standard output, and nothing run.
  bool help = false;
  // Milliseconds the run stays after the last answer, printing what arrives.
  std::optional<long long> linger_ms;
  // Milliseconds each answer waits for the work its command left running.
  std::optional<long long> background_ms;
  // A game the join flow would have started: its wire name and host name.
  std::optional<std::pair<std::string, std::string>> start_playing;
};

// Reads the arguments after the program's name; the error is the reason
// shown above the usage text.
records::Result<Options, std::string> parse_options(std::span<const std::string_view> args);

// The usage text, ending in a newline.
std::string_view usage_text();

}  // namespace tools::invoke
