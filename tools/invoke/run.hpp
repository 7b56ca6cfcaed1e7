// One run of quillmar-invoke on a started headless shell: each command
// after the one before answered, every line printed as it comes.
//
// Lines, one JSON value each: {"channel":"<key>","message":...} per channel
// message, {"event":"<name>","payload":...} per event emission,
// {"dialog":"<title>"} per folder dialog opened (printed by the dialog
// service's watcher), and each command's answer, {"resolve":...} or
// {"reject":...}, after every line of that command (the background work it
// started included, within a bound). A command that ends the program (as
// an installed update does) gets no answer: the lines so far are printed,
// then {"exit":N}, and the run stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "shell/headless/headless_shell.hpp"
#include "tools/invoke/options.hpp"

namespace tools::invoke {

// The steps with each {"__channel": "<key>"} replaced by a channel
// reference of the page, and which channel id stands for which key.
struct Plan {
  std::vector<Step> steps;
  std::optional<std::chrono::milliseconds> cancel_after;
  Step cancel;
  std::vector<std::pair<std::chrono::milliseconds, Step>> further_cancels;
  std::map<std::uint64_t, std::string> channels;
};

// Fails when an argument is not a JSON object or a channel key not a string.
records::Result<Plan, std::string> make_plan(const Options& options);

// The windows the run needs: "main", and "alert-popup" when a step comes
// from it.
std::vector<std::string> windows_of(const Plan& plan);

// Takes one whole line, without its newline; for the channel messages of
// one hand-over, their lines together, each but the last ended by its
// newline, to be written in one piece.
using Printer = std::function<void(const std::string& line)>;
// Waits up to the bound for the background work commands started; true
// when none is left.
using WaitIdle = std::function<bool(std::chrono::milliseconds bound)>;

struct Limits {
  std::chrono::milliseconds call = std::chrono::minutes(10);
  std::chrono::milliseconds background = std::chrono::seconds(15);
};

struct RunEnd {
  // 0 when the last command resolved, 1 when it rejected or a command did
  // not answer within the limit; the program's exit status when a command
  // ended the program.
  int status = 1;
  // A command ended the program with this status: the run stopped there.
  std::optional<int> exited;
  // The command that did not answer in time: the run stopped there, with
  // its work still going.
  std::optional<std::string> unanswered;
};

// `out` gets the lines above, `note` what goes to standard error (a
// rejected cancel command, a command that did not answer).
RunEnd run_plan(shell::headless::HeadlessShell& shell, const Plan& plan, const Printer& out, const Printer& note,
                const WaitIdle& wait_idle, Limits limits = {});

// Runs the main thread's work for `span` after the answers: the shell's
// queue and `extra` (another loop of the main thread, such as GLib's), each
// at least every few milliseconds; events are printed as they come.
void linger(shell::headless::HeadlessShell& shell, std::chrono::milliseconds span, const Printer& out,
            const std::function<void()>& extra);

std::string dialog_line(std::string_view title);

}  // namespace tools::invoke
