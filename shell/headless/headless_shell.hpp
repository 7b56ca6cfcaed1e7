// The shell without a display, with the same contract as the GTK one, for
// tests: windows are records, events (and channel messages when asked) are
// recorded, page calls are injected. The thread that builds it is its main
// thread; queued main-thread work runs when the test pumps (or in
// `run_loop`).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/result.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/router.hpp"

namespace shell::headless {

struct WindowRecord {
  WindowDescription description;
  std::string address;  // the page's address
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool destroyed = false;
  double scale = 1.0;
  std::optional<RgbaImage> icon;
  Size inner_size;
  Position position;
  std::optional<AttentionLevel> attention;
};

// What reached a page: a broadcast or targeted event, or a channel message.
struct Delivery {
  enum class Kind { Event, Channel };
  Kind kind = Kind::Event;
  std::string window;
  std::string event;          // for events
  std::uint64_t channel = 0;  // for channel messages
  std::string json;
  // For a channel message: another message of the same hand-over follows at
  // once, so a watcher may hold this one and write them together.
  bool more = false;
};

// Told of each delivery as it happens, on the main thread: once per channel
// message and once per emission of an event, even when a broadcast reaches
// several windows (its `window` is then empty). Channel messages that were
// waiting together are told one after another, each but the last `more`.
using DeliveryWatcher = std::function<void(const Delivery&)>;

struct Answer {
  bool ok = false;
  std::string json;
};

class HeadlessApp;

class HeadlessShell final : public Shell {
 public:
  // `folders` stands in for the per-user folders.
  static records::Result<std::unique_ptr<HeadlessShell>, std::string> build(Builder builder, ShellContext context,
                                                                            std::vector<std::string> args,
                                                                            Folders folders);
  ~HeadlessShell() override;

  App& app() override;
  [[noreturn]] void run() override;

  // What the loop does when it is ready: creates the context's windows and
  // runs the set-up hook.
  records::Result<void, std::string> start();
  // Runs the queued main-thread work; returns how much ran.
  std::size_t pump();
  // Pumps until `exit` was asked for or the last window went; the code.
  // Gives up (nullopt) after `limit`.
  std::optional<int> run_loop(std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::optional<int> exit_code() const;

  // A call from the page of window `label`, shown at `address` (the
  // window's own page when empty). Pumps until it is answered or `limit`
  // passes (nullopt); also nullopt when the call ends the program (`exit`
  // asked for while it waits).
  std::optional<Answer> call(const std::string& label, const std::string& name, CallBody body, std::string address = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(5));

  // The user's close button; the listeners may prevent it.
  void request_close(const std::string& label);
  void change_scale(const std::string& label, double scale);
  void change_focus(const std::string& label, bool focused);
  // A second copy handing over its command line.
  void second_start(std::vector<std::string> args, std::string working_folder);

  std::optional<WindowRecord> record(const std::string& label) const;
  // The deliveries kept so far: every event, and the channel messages that
  // reached pages while `keep_channel_deliveries` was on (off at first, so
  // that a long run does not keep every progress message).
  std::vector<Delivery> deliveries() const;
  void keep_channel_deliveries(bool keep);
  // Replaces the watcher (none: no one is told).
  void watch_deliveries(DeliveryWatcher watcher);
  // Channel messages wake the waiting main thread at most once per `pace`:
  // after a hand-over of them, those that come within `pace` wait for the
  // next, which the main thread takes when `pace` has passed, or at once
  // with any other work (an answer, an event), so that they still come
  // before it. Zero (the default): each message that finds nothing waiting
  // wakes it at once.
  void pace_channel_messages(std::chrono::milliseconds pace);

 private:
  explicit HeadlessShell(std::unique_ptr<HeadlessApp> app);
  std::unique_ptr<HeadlessApp> app_;
};

}  // namespace shell::headless
