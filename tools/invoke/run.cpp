/*
 * Turns the parsed options into a plan whose channel arguments are numbered references, then
 * drives a headless shell through it one command at a time. make_plan comes first, because
 * run_plan names channels from the id map it filled. run_plan and linger print through a delivery
 * watcher set on the shell, and each takes its own off before returning. Timed cancels wait on
 * threads of their own but hand their calls to the main thread.
 */
#include "tools/invoke/run.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "records/json/json.hpp"
#include "shell/call.hpp"

namespace tools::invoke {
namespace {

namespace json = records::json;
using shell::headless::Answer;
using shell::headless::Delivery;
using shell::headless::HeadlessShell;

// Longest single wait between two pumps in settle, so what background work queues for the main
// thread is not held up for the whole bound.
constexpr auto idle_slice = std::chrono::milliseconds(20);

std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Only direct members of the arguments object are looked at: a marker nested deeper, or one with a
// second member beside it, passes through unchanged. Two arguments with the same key get two ids,
// both mapped to that key. With next_id at 1, {"a":{"__channel":"log"}} records 1 for log, and a
// becomes the channel prefix followed by 1.
records::Result<std::string, std::string> bind_channels(const std::string& text,
                                                        std::map<std::uint64_t, std::string>& channels,
                                                        std::uint64_t& next_id) {
  auto parsed = json::parse(text);
  if (!parsed) return records::Err{"the arguments are not JSON: " + parsed.error()};
  if (!parsed->is_object()) return records::Err{std::string("the arguments must be a JSON object")};
  for (json::Member& member : parsed->as_object()) {
    if (!member.value.is_object()) continue;
    const json::Object& inner = member.value.as_object();
    if (inner.size() != 1 || inner[0].key != "__channel") continue;
    if (!inner[0].value.is_string()) return records::Err{std::string("a channel argument names its key as a string")};
    const std::uint64_t id = next_id++;
    channels[id] = inner[0].value.as_string();
    member.value = json::Value(std::string(shell::channel_prefix) + std::to_string(id));
  }
  auto written = json::write_compact(*parsed);
  if (!written) return records::Err{written.error()};
  return std::move(*written);
}

// Pumps the main thread's work while waiting, up to `bound`, for the
// background work to end; then delivers what it left queued.
void settle(HeadlessShell& shell, const WaitIdle& wait_idle, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (true) {
    shell.pump();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The time left is tested first, so a bound of 0 stops here without calling wait_idle. With 50
    // ms left, wait_idle gets 20 ms, and the loop pumps again if work remains.
    if (left <= std::chrono::milliseconds::zero() || wait_idle(std::min(left, idle_slice))) break;
  }
  shell.pump();
}

std::string answer_line(const Answer& answer) {
  // Built in one buffer of its final size: a browse's answer is large.
  const std::string_view verb = answer.ok ? "resolve" : "reject";
  std::string line;
  // The 5 counts the braces, quotes and colon around the two parts: resolve with null takes 7 + 4
  // + 5 = 16 characters.
  line.reserve(verb.size() + answer.json.size() + 5);
  line.append("{\"").append(verb).append("\":").append(answer.json).push_back('}');
  return line;
}

// The cancel command, on its own thread until its time comes, then on the
// main thread like any page call.
class Canceller {
 public:
  Canceller(HeadlessShell& shell, const Step& step, std::chrono::milliseconds after)
      : outcome_(std::make_shared<Outcome>()) {
    // The step is copied and the outcome shared, so both outlive this object if the call runs
    // late. The shell is held by reference and has to outlive the thread and the queued call.
    thread_ = std::thread([outcome = outcome_, &shell, step, after] {
      std::this_thread::sleep_for(after);
      shell.app().run_on_main([outcome, &shell, step] {
        auto answer = shell.call(step.window, step.command, shell::CallBody{false, step.json, {}});
        std::lock_guard lock(outcome->mutex);
        outcome->answer = std::move(answer);
        outcome->ran = true;
      });
    });
  }
  // A run that stops before `finish` leaves the thread to the process's end.
  ~Canceller() {
    // Destroying a joinable std::thread ends the program, and the early returns of run_plan can
    // drop a cancel still waiting. After finish there is nothing left to detach.
    if (thread_.joinable()) thread_.detach();
  }
  Canceller(const Canceller&) = delete;
  Canceller& operator=(const Canceller&) = delete;

  // Waits for its time, then runs it; what went wrong, if anything.
  std::optional<std::string> finish(HeadlessShell& shell) {
    // The join makes sure the call has been handed over before the pump; pumping first could find
    // nothing to run. When a command answers after 200 ms and the delay is 500 ms, this blocks for
    // about 300 ms.
    thread_.join();
    shell.pump();
    std::lock_guard lock(outcome_->mutex);
    if (!outcome_->ran || !outcome_->answer) return std::string("did not answer in time");
    if (!outcome_->answer->ok) return "rejected: " + outcome_->answer->json;
    return std::nullopt;
  }

 private:
  struct Outcome {
    std::mutex mutex;
    bool ran = false;
    std::optional<Answer> answer;
  };
  std::shared_ptr<Outcome> outcome_;
  std::thread thread_;
};

}  // namespace

// Ids start at 1 and run on through the steps, the cancel and the further cancels, so no two
// channel arguments of a plan share one. The first failure stops the work and is reported behind
// its command's name.
records::Result<Plan, std::string> make_plan(const Options& options) {
  Plan plan;
  std::uint64_t next_id = 1;
  for (const Step& step : options.steps) {
    auto bound = bind_channels(step.json, plan.channels, next_id);
    if (!bound) return records::Err{step.command + ": " + bound.error()};
    plan.steps.push_back({step.window, step.command, std::move(*bound)});
  }
  if (options.cancel_after_ms) {
    auto bound = bind_channels(options.cancel.json, plan.channels, next_id);
    if (!bound) return records::Err{options.cancel.command + ": " + bound.error()};
    plan.cancel = {options.cancel.window, options.cancel.command, std::move(*bound)};
    plan.cancel_after = std::chrono::milliseconds(*options.cancel_after_ms);
  }
  for (const auto& [ms, step] : options.further_cancels) {
    auto bound = bind_channels(step.json, plan.channels, next_id);
    if (!bound) return records::Err{step.command + ": " + bound.error()};
    plan.further_cancels.push_back({std::chrono::milliseconds(ms), {step.window, step.command, std::move(*bound)}});
  }
  return plan;
}

// Each window appears once, in order of first use after "main", which is there even when no step
// names it.
std::vector<std::string> windows_of(const Plan& plan) {
  std::vector<std::string> windows{"main"};
  for (const Step& step : plan.steps) {
    if (std::find(windows.begin(), windows.end(), step.window) == windows.end()) windows.push_back(step.window);
  }
  return windows;
}

std::string dialog_line(std::string_view title) { return "{\"dialog\":" + json_string(title) + "}"; }

void linger(HeadlessShell& shell, std::chrono::milliseconds span, const Printer& out,
            const std::function<void()>& extra) {
  shell.watch_deliveries([&out](const Delivery& d) {
    if (d.kind == Delivery::Kind::Event) out("{\"event\":" + json_string(d.event) + ",\"payload\":" + d.json + "}");
  });
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    shell.pump();
    // An empty extra is allowed and skipped; calling an empty std::function would throw.
    if (extra) extra();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  shell.pump();
  shell.watch_deliveries({});
}

RunEnd run_plan(HeadlessShell& shell, const Plan& plan, const Printer& out, const Printer& note,
                const WaitIdle& wait_idle, Limits limits) {
  // The channel lines of one hand-over are printed together (a sweep sends
  // a message per server), built in one buffer that keeps its room.
  std::map<std::uint64_t, std::string> names;
  for (const auto& [id, key] : plan.channels) names.emplace(id, json_string(key));
  std::string lines;
  // The watcher refers to names and lines, which are locals here, so every return below has to
  // clear it first.
  shell.watch_deliveries([&names, &lines, &out](const Delivery& d) {
    if (d.kind == Delivery::Kind::Channel) {
      auto name = names.find(d.channel);
      // An id the plan did not assign is printed under its own number, so channel 7 appears as
      // "7".
      if (name == names.end()) name = names.emplace(d.channel, json_string(std::to_string(d.channel))).first;
      lines.append("{\"channel\":").append(name->second).append(",\"message\":").append(d.json).push_back('}');
      // Three messages with more set to true, true and false reach the printer as one string with
      // two newlines inside.
      if (d.more) {
        lines.push_back('\n');
        return;
      }
      out(lines);
      lines.clear();
      return;
    }
    out("{\"event\":" + json_string(d.event) + ",\"payload\":" + d.json + "}");
  });

  RunEnd end;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    const bool last = i + 1 == plan.steps.size();
    std::unique_ptr<Canceller> canceller;
    // Started before the call, since shell.call returns only with an answer or without one at the
    // end; the delay therefore counts from the command's start.
    if (last && plan.cancel_after) canceller = std::make_unique<Canceller>(shell, plan.cancel, *plan.cancel_after);
    std::vector<std::unique_ptr<Canceller>> further;
    if (last) {
      for (const auto& [after, cancel] : plan.further_cancels)
        further.push_back(std::make_unique<Canceller>(shell, cancel, after));
    }

    auto answer = shell.call(step.window, step.command, shell::CallBody{false, step.json, {}}, {}, limits.call);
    if (!answer && shell.exit_code()) {
      if (canceller) (void)canceller->finish(shell);
      // Settling before the exit line lets the background work's own lines come out ahead of it.
      settle(shell, wait_idle, limits.background);
      const int code = *shell.exit_code();
      out("{\"exit\":" + std::to_string(code) + "}");
      end.status = code;
      end.exited = code;
      shell.watch_deliveries({});
      return end;
    }
    // With no exit code set, a missing answer means the limit passed. Nothing is settled here, as
    // the command may still be working, and cancels not yet due are left to their detached
    // threads.
    if (!answer) {
      note("quillmar-invoke: " + step.command + " did not answer in time");
      end.status = 1;
      end.unanswered = step.command;
      shell.watch_deliveries({});
      return end;
    }
    if (canceller) {
      // A failed cancel only produces a note; the run's status still comes from the command
      // itself.
      if (auto failed = canceller->finish(shell)) note("quillmar-invoke: " + plan.cancel.command + " " + *failed);
    }
    for (std::size_t k = 0; k < further.size(); ++k) {
      const std::string& name = plan.further_cancels[k].second.command;
      if (auto failed = further[k]->finish(shell)) note("quillmar-invoke: " + name + " " + *failed);
    }
    // The answer is held back until the cancels and the background work are done, so their lines
    // precede it.
    settle(shell, wait_idle, limits.background);
    out(answer_line(*answer));
    // Each step overwrites the status, so a reject followed by a resolve ends in 0.
    end.status = answer->ok ? 0 : 1;
  }
  shell.watch_deliveries({});
  return end;
}

}  // namespace tools::invoke
