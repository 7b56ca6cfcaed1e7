/*
 * Stands in for a windowed shell with plain in-memory records. Work from other threads, page calls
 * and channel messages enters one queue, and `pump` runs it on the thread that built the app.
 * Window changes go through `with_record`, which brings them to that thread and applies them under
 * the app's lock, while listeners and the delivery watcher run with the lock free. `HeadlessShell`
 * drives the app: `build` sets up the services, `start` makes the windows, and the loops alternate
 * between pumping and waiting until an exit code is set.
 */
#include "shell/headless/headless_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace shell::headless {

namespace {

// Limits only the wait for a job that has not begun; once the job is running,
// `invoke_on_main_sync` waits for its end however long it takes.
constexpr auto main_thread_wait = std::chrono::seconds(10);

}  // namespace

class HeadlessWindow;

// `mutex_` guards the queue, the window maps, the deliveries, the pace and the exit code. It is
// not recursive, so code that holds it must not call another method that takes it, nor a listener,
// hook or watcher.
class HeadlessApp final : public App {
 public:
  HeadlessApp(ShellContext context, std::vector<std::string> args, Folders folders, CommandHandler handler,
              std::vector<WindowEventListener> listeners, SecondStartCallback second_start, SetupHook setup)
      : context_(std::move(context)),
        args_(std::move(args)),
        folders_(std::move(folders)),
        listeners_(std::move(listeners)),
        second_start_(std::move(second_start)),
        setup_(std::move(setup)),
        router_(context_.access, std::move(handler), context_.open_url, context_.identity.version),
        main_thread_(std::this_thread::get_id()) {}

  std::shared_ptr<Window> get_window(const std::string& label) override;
  records::Result<std::shared_ptr<Window>, ShellError> create_window(WindowDescription description) override;
  // Labels come in the map's sorted order, not in the order of creation.
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, record] : records_) {
      if (!record.destroyed) labels.push_back(label);
    }
    return labels;
  }

  // Which windows are reached is decided when the queued work runs, not at the call: a window
  // created in between gets the event, one destroyed in between does not. One delivery is kept per
  // window, but the watcher is told once, and not at all when no window is left.
  void emit_all(std::string event, std::string json) override {
    run_on_main([this, event = std::move(event), json = std::move(json)] {
      bool reached = false;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [label, record] : records_) {
          if (record.destroyed) continue;
          deliveries_.push_back({Delivery::Kind::Event, label, event, 0, json});
          reached = true;
        }
      }
      // Comes after the locked block because `tell` takes the same mutex.
      if (reached) tell({Delivery::Kind::Event, {}, event, 0, json});
    });
  }

  // The window is looked up twice: now, so that the caller learns of a missing one, and again when
  // the work runs, since it may go in between. Success therefore means that the event was queued,
  // not that it arrived.
  records::Result<void, ShellError> emit_to(const std::string& label, std::string event, std::string json) override {
    {
      std::lock_guard lock(mutex_);
      auto found = records_.find(label);
      if (found == records_.end() || found->second.destroyed) return records::Err{ShellError::WindowGone};
    }
    run_on_main([this, label, event = std::move(event), json = std::move(json)] {
      Delivery delivery{Delivery::Kind::Event, label, event, 0, json};
      {
        std::lock_guard lock(mutex_);
        auto found = records_.find(label);
        if (found == records_.end() || found->second.destroyed) return;
        deliveries_.push_back(delivery);
      }
      tell(delivery);
    });
    return {};
  }

  void exit(int code) override {
    std::lock_guard lock(mutex_);
    // The first code wins: after exit(3), the exit(0) that follows the last window's end leaves 3
    // in place. Nothing stops here; the loops look at the code after each pump.
    if (!exit_code_) exit_code_ = code;
    wake_.notify_all();
  }

  void run_on_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      // The function is queued even when the caller is on the main thread, so it never runs inside
      // this call. It must not be empty, because a `Work` without a function is taken for a batch
      // of channel messages.
      queue_.push_back(Work{std::move(fn), {}});
      ++queued_functions_;
    }
    // Told once the lock is free: a main thread woken under it would only
    // wait again, for the lock, at each message.
    wake_.notify_all();
  }

  // A channel message joins the messages already waiting at the end of the
  // queue: they are handed over together, with no work of their own to
  // make for each. Only the first of them wakes the main thread, and none
  // while the pace after the last hand-over lasts.
  void post_channel_message(const std::string& label, std::uint64_t generation, std::uint64_t id, std::string json) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      // Joining only the last item keeps the order against functions: message, function, message
      // makes three items, while three messages in a row make one.
      if (queue_.empty() || queue_.back().fn) {
        queue_.push_back(Work{});
        wake = std::chrono::steady_clock::now() >= quiet_until_;
      }
      queue_.back().messages.push_back(ChannelMessage{label, generation, id, std::move(json)});
    }
    if (wake) wake_.notify_all();
  }

  records::Result<void, ShellError> invoke_on_main_sync(std::function<void()> fn) override {
    // The main thread would be waiting for a job that only it can run.
    if (on_main_thread()) return records::Err{ShellError::CalledFromMainThread};
    struct Job {
      std::mutex mutex;
      std::condition_variable done;
      int state = 0;  // 0 pending, 1 running, 2 finished, 3 abandoned
    };
    // Shared with the queued function, which may still be in the queue after this call has given
    // up and returned.
    auto job = std::make_shared<Job>();
    // `fn` is borrowed from this call's frame, so the queued function may touch it only while the
    // caller still waits. State 3 tells it that the caller has left.
    run_on_main([job, &fn] {
      {
        std::lock_guard lock(job->mutex);
        if (job->state == 3) return;
        job->state = 1;
      }
      // Runs without the job's mutex, so that a caller whose wait runs out meanwhile can take the
      // mutex and see state 1.
      fn();
      std::lock_guard lock(job->mutex);
      job->state = 2;
      job->done.notify_all();
    });
    std::unique_lock lock(job->mutex);
    if (!job->done.wait_for(lock, main_thread_wait, [&] { return job->state == 2; })) {
      // After the time limit, a job still pending is abandoned and will do nothing when its turn
      // comes. A running one cannot be abandoned, as it uses the caller's frame, so the caller
      // waits on for state 2.
      if (job->state == 0) {
        job->state = 3;
        return records::Err{ShellError::MainThreadTimeout};
      }
      job->done.wait(lock, [&] { return job->state == 2; });
    }
    return {};
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  const Folders& folders() const override { return folders_; }
  const Identity& identity() const override { return context_.identity; }
  const std::vector<std::string>& args() const override { return args_; }

  // Runs `change` on the window's record under the lock (main thread work).
  template <class F>
  records::Result<decltype(std::declval<F>()(std::declval<WindowRecord&>())), ShellError> with_record(
      const std::string& label, F change) {
    // `change` runs with `mutex_` held, so it may only touch the record and must not call back
    // into the app.
    auto run = [&]() -> records::Result<decltype(change(std::declval<WindowRecord&>())), ShellError> {
      std::lock_guard lock(mutex_);
      auto found = records_.find(label);
      if (found == records_.end() || found->second.destroyed) return records::Err{ShellError::WindowGone};
      // A change that returns nothing has no value to wrap, so success is the empty result.
      if constexpr (std::is_void_v<decltype(change(found->second))>) {
        change(found->second);
        return {};
      } else {
        return change(found->second);
      }
    };
    // On the main thread the change is made directly, since `invoke_on_main_sync` would refuse the
    // call.
    if (on_main_thread()) return run();
    std::optional<decltype(run())> out;
    auto done = invoke_on_main_sync([&] { out.emplace(run()); });
    // This error means the job never ran, so `out` is empty. A missing window is reported by `run`
    // itself and travels inside `out`.
    if (!done) return records::Err{done.error()};
    return std::move(*out);
  }

  // The event is passed by reference, so what a listener sets on it can be read by the caller
  // afterwards, as `request_close` does. The shared pointer keeps the window object alive even if
  // a listener destroys the window.
  void fire(const std::string& label, WindowEvent& event) {
    auto window = get_window(label);
    if (!window) return;
    for (auto& listener : listeners_) listener(*window, event);
  }

  // Main thread: the native window goes.
  void destroy_now(const std::string& label) {
    std::shared_ptr<Window> window;
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      auto found = records_.find(label);
      // Makes a repeated call do nothing, so the listeners hear of a window's end once.
      if (found == records_.end() || found->second.destroyed) return;
      found->second.destroyed = true;
      found->second.visible = false;
      // Held here before the entry is erased: the listeners still get a live object, although
      // `get_window` no longer finds the label.
      window = windows_[label];
      windows_.erase(label);
      last = windows_.empty();
    }
    WindowEvent event = WindowEvent::destroyed();
    for (auto& listener : listeners_) listener(*window, event);
    // Follows the listeners, so a code that one of them asked for is kept instead of 0. Whether
    // this was the last window was settled before they ran.
    if (last) exit(0);
  }

  // Takes the whole queue at each round and runs it without the lock, so that the work may queue
  // more. It returns only when a round finds nothing, so work queued by work runs in the same
  // pump, even after `exit`. Each channel message counts as one, including those `deliver` drops.
  std::size_t pump() {
    std::size_t ran = 0;
    while (true) {
      std::vector<Work> work;
      {
        std::lock_guard lock(mutex_);
        work.swap(queue_);
        queued_functions_ = 0;
      }
      if (work.empty()) return ran;
      for (auto& item : work) {
        if (item.fn) {
          item.fn();
          ++ran;
        } else {
          deliver(item.messages);
          ran += item.messages.size();
        }
      }
      // The queue keeps its room for the next round.
      work.clear();
      std::lock_guard lock(mutex_);
      // Done only while the queue is still empty: items queued since the last swap would otherwise
      // end up in `work` and be lost with it.
      if (queue_.empty() && queue_.capacity() < work.capacity()) queue_.swap(work);
    }
  }

  // Until there is work to run, `exit` was asked for, or `until` passed
  // (false). While the pace after a hand-over of channel messages lasts,
  // only other work ends the wait early; the messages are taken at its end.
  bool wait_for_work(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      const bool quiet = now < quiet_until_;
      // Checked before the deadline, so work that is ready counts even when `until` has passed.
      // With a pace of 50 ms, a message arriving 20 ms after a hand-over is left until 50 ms, but
      // a function arriving at 30 ms ends the wait at once, and the pump then takes both.
      if (exit_code_ || queued_functions_ > 0 || (!queue_.empty() && !quiet)) return true;
      if (now >= until) return false;
      // While quiet, the wait must also end at `quiet_until_`, because messages queued in that
      // time wake no one.
      wake_.wait_until(lock, quiet ? std::min(until, quiet_until_) : until);
    }
  }

  // Counts from the next hand-over; a quiet time that has already begun keeps its end.
  void pace_channel_messages(std::chrono::milliseconds pace) {
    std::lock_guard lock(mutex_);
    pace_ = pace;
  }

  // Stops at the first window that cannot be created, leaving the earlier ones in place. The
  // set-up hook runs last, so it can find the context's windows.
  records::Result<void, std::string> start() {
    for (const auto& description : context_.windows) {
      if (auto made = create_window(description); !made) {
        return records::Err{"the window " + description.label +
                            " cannot be created: " + std::string(message(made.error()))};
      }
    }
    if (setup_) return setup_(*this);
    return {};
  }

  void route(const std::string& label, IncomingCall incoming, Responder responder) {
    auto window = get_window(label);
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      // The count is taken at the time of the call and goes with each channel the call opens. If
      // the label's window is destroyed and made again, the count goes from 1 to 2, and messages
      // still sent through the old channel are dropped in `deliver`.
      generation = generations_[label];
    }
    auto open_channel = [this, label, generation](std::uint64_t id) {
      // The sender may be used from any thread, as it only queues. It holds a plain pointer to the
      // app, so the app has to outlive it.
      return ChannelSender(id, [this, label, generation, id](std::string json) {
        post_channel_message(label, generation, id, std::move(json));
      });
    };
    router_.route(std::move(incoming), std::move(window), std::move(open_channel), std::move(responder));
  }

  void second_start(std::vector<std::string> args, std::string working_folder) {
    if (!second_start_) return;
    run_on_main([this, args = std::move(args), working_folder = std::move(working_folder)]() mutable {
      second_start_(*this, std::move(args), std::move(working_folder));
    });
  }

  // Unlike `get_window`, this also finds a destroyed window, whose record stays until its label is
  // used again. The result is a copy and does not follow later changes.
  std::optional<WindowRecord> record(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(label);
    if (found == records_.end()) return std::nullopt;
    return found->second;
  }

  std::vector<Delivery> deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }

  void keep_channel_deliveries(bool keep) {
    std::lock_guard lock(mutex_);
    keep_channel_deliveries_ = keep;
  }

  void watch_deliveries(DeliveryWatcher watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = std::move(watcher);
  }

  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

 protected:
  StateRegistry& registry() override { return registry_; }
  const StateRegistry& registry() const override { return registry_; }

 private:
  struct ChannelMessage {
    std::string label;
    std::uint64_t generation = 0;
    std::uint64_t id = 0;
    std::string json;
  };
  // Main-thread work: a function, or (with none) channel messages handed
  // over together.
  struct Work {
    std::function<void()> fn;
    std::vector<ChannelMessage> messages;
  };

  // Main thread: each message whose page is still the one that opened its
  // channel is kept (when asked) and told, in order; a message is told once
  // the next one to be told is known, so that `more` holds. Then the pace
  // begins.
  void deliver(std::vector<ChannelMessage>& messages) {
    // Holds one message back until another valid one is found. Of three messages whose second is
    // stale, the first is told with `more` set once the third has passed its check, and the third
    // is told last without it.
    std::optional<Delivery> held;
    for (ChannelMessage& message : messages) {
      {
        // Locked anew for each message, since the watcher runs between them and may destroy or
        // create windows.
        std::lock_guard lock(mutex_);
        auto found = records_.find(message.label);
        if (found == records_.end() || found->second.destroyed || generations_[message.label] != message.generation)
          continue;
      }
      if (held) {
        held->more = true;
        tell_kept(*held);
      }
      held.emplace(
          Delivery{Delivery::Kind::Channel, std::move(message.label), {}, message.id, std::move(message.json)});
    }
    if (held) tell_kept(*held);
    std::lock_guard lock(mutex_);
    // The quiet time starts after the watcher has been told of the whole batch, so time spent in
    // the watcher does not shorten it.
    if (pace_ > std::chrono::milliseconds::zero()) quiet_until_ = std::chrono::steady_clock::now() + pace_;
  }

  void tell_kept(const Delivery& delivery) {
    {
      std::lock_guard lock(mutex_);
      // Kept before it is told, so a watcher that reads `deliveries` finds the message it is being
      // told of.
      if (keep_channel_deliveries_) deliveries_.push_back(delivery);
    }
    tell(delivery);
  }

  // Main thread, outside the lock: the watcher may print, call or pump.
  void tell(const Delivery& delivery) {
    DeliveryWatcher watcher;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the call is made without the lock and the watcher may even replace itself
      // while it runs.
      watcher = watcher_;
    }
    if (watcher) watcher(delivery);
  }

  // Must stay declared before `router_`, which is built from its fields: members are initialised
  // in the order of declaration.
  ShellContext context_;
  std::vector<std::string> args_;
  Folders folders_;
  std::vector<WindowEventListener> listeners_;
  SecondStartCallback second_start_;
  SetupHook setup_;
  Router router_;
  StateRegistry registry_;
  std::thread::id main_thread_;

  // Mutable because the const readers lock it too.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Work> queue_;
  // The functions in `queue_`: each wakes the main thread at once.
  std::size_t queued_functions_ = 0;
  std::chrono::milliseconds pace_{0};
  // Until then, channel messages do not wake the main thread.
  std::chrono::steady_clock::time_point quiet_until_{};
  // Keeps destroyed windows as well, while `windows_` holds only live ones. Code that asks whether
  // a window exists must check `destroyed` here or look in `windows_`.
  std::map<std::string, WindowRecord> records_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  // Raised by each `create_window` for the label and never reset, so two windows that had the same
  // label one after the other never share a number.
  std::map<std::string, std::uint64_t> generations_;
  std::vector<Delivery> deliveries_;
  bool keep_channel_deliveries_ = false;
  DeliveryWatcher watcher_;
  std::optional<int> exit_code_;
};

// A handle that holds only its label; all state lives in the app's record. Calls on a handle whose
// window is gone answer WindowGone, unless the label has been used again, in which case they act
// on the newer window.
class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  App& app() override { return app_; }

  records::Result<void, ShellError> show() override {
    return app_.with_record(label_, [](WindowRecord& r) { r.visible = true; });
  }
  records::Result<void, ShellError> hide() override {
    return app_.with_record(label_, [](WindowRecord& r) {
      r.visible = false;
      r.focused = false;
    });
  }
  records::Result<void, ShellError> unminimize() override {
    return app_.with_record(label_, [](WindowRecord& r) { r.minimized = false; });
  }
  // On a hidden or unfocusable window this succeeds without changing anything. The focus of other
  // windows is not cleared.
  records::Result<void, ShellError> set_focus() override {
    return app_.with_record(label_, [](WindowRecord& r) {
      if (r.visible && r.description.focusable) r.focused = true;
    });
  }
  records::Result<void, ShellError> destroy() override {
    if (!app_.get_window(label_)) return records::Err{ShellError::WindowGone};
    if (app_.on_main_thread()) {
      app_.destroy_now(label_);
      return {};
    }
    // If the window goes while this job waits in the queue, `destroy_now` does nothing and the
    // call still succeeds.
    return app_.invoke_on_main_sync([this] { app_.destroy_now(label_); });
  }
  records::Result<bool, ShellError> is_visible() override {
    return app_.with_record(label_, [](WindowRecord& r) { return r.visible; });
  }
  records::Result<double, ShellError> scale_factor() override {
    return app_.with_record(label_, [](WindowRecord& r) { return r.scale; });
  }
  records::Result<void, ShellError> set_icon(const RgbaImage& icon) override {
    if (!icon.valid()) return records::Err{ShellError::InvalidIcon};
    // The icon can be captured by reference because `with_record` returns only when the change has
    // run or can no longer run.
    return app_.with_record(label_, [&icon](WindowRecord& r) { r.icon = icon; });
  }
  records::Result<void, ShellError> set_inner_size(Size size) override {
    return app_.with_record(label_, [size](WindowRecord& r) { r.inner_size = size; });
  }
  records::Result<void, ShellError> set_position(Position position) override {
    return app_.with_record(label_, [position](WindowRecord& r) { r.position = position; });
  }
  records::Result<Position, ShellError> cursor_position() override { return Position{0, 0}; }
  records::Result<Monitor, ShellError> monitor_from_point(Position) override { return screen(); }
  records::Result<Monitor, ShellError> primary_monitor() override { return screen(); }
  records::Result<void, ShellError> request_user_attention(std::optional<AttentionLevel> level) override {
    return app_.with_record(label_, [level](WindowRecord& r) { r.attention = level; });
  }
  records::Result<void, ShellError> emit(std::string event, std::string json) override {
    return app_.emit_to(label_, std::move(event), std::move(json));
  }

 private:
  // One fixed screen, whatever point is asked about. Its work area is 40 shorter than its bounds
  // (1080 against 1040), so code that mixes up the two gets different results.
  static Monitor screen() {
    Monitor monitor;
    monitor.name = "headless";
    monitor.bounds = {0, 0, 1920, 1080};
    monitor.work_area = {0, 0, 1920, 1040};
    return monitor;
  }

  HeadlessApp& app_;
  std::string label_;
};

std::shared_ptr<Window> HeadlessApp::get_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

records::Result<std::shared_ptr<Window>, ShellError> HeadlessApp::create_window(WindowDescription description) {
  // Copied because `description` is moved into the record before the label is last used.
  const std::string label = description.label;
  // Lengths from 1 to 64 bytes pass; the loop below then allows only ASCII letters, digits and
  // four signs.
  if (label.empty() || label.size() > 64) return records::Err{ShellError::InvalidLabel};
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '/' || c == ':';
    if (!ok) return records::Err{ShellError::InvalidLabel};
  }
  std::lock_guard lock(mutex_);
  // Looks at live windows only, so the label of a destroyed window can be used again; its old
  // record is then replaced.
  if (windows_.count(label)) return records::Err{ShellError::WindowExists};
  WindowRecord record;
  std::string page = description.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  // With leading slashes removed, "/index.html" and "index.html" give the same address, and an
  // empty page gives the origin followed by one slash.
  record.address = std::string(app_origin) + "/" + page;
  record.visible = description.visible;
  // A window created hidden never starts focused, whatever its description asks.
  record.focused = description.visible && description.focused && description.focusable;
  record.inner_size = description.inner_size;
  if (context_.default_icon) record.icon = context_.default_icon;
  record.description = std::move(description);
  records_[label] = std::move(record);
  generations_[label]++;
  auto window = std::make_shared<HeadlessWindow>(*this, label);
  windows_[label] = window;
  return std::shared_ptr<Window>(window);
}

HeadlessShell::HeadlessShell(std::unique_ptr<HeadlessApp> app) : app_(std::move(app)) {}
HeadlessShell::~HeadlessShell() = default;

records::Result<std::unique_ptr<HeadlessShell>, std::string> HeadlessShell::build(Builder builder, ShellContext context,
                                                                                  std::vector<std::string> args,
                                                                                  Folders folders) {
  auto [second_start, services, setup, listeners, handler] = std::move(builder).collected();
  auto app = std::make_unique<HeadlessApp>(std::move(context), std::move(args), std::move(folders), std::move(handler),
                                           std::move(listeners), std::move(second_start), std::move(setup));
  // Services are set up in order, before any window exists, since windows are made in `start`. The
  // first failure ends the build, and its text is prefixed with the service's name.
  for (const auto& service : services) {
    if (auto done = service->set_up(*app); !done) return records::Err{service->name() + ": " + done.error()};
  }
  // The constructor is private, so `make_unique` cannot reach it.
  return std::unique_ptr<HeadlessShell>(new HeadlessShell(std::move(app)));
}

App& HeadlessShell::app() { return *app_; }

void HeadlessShell::run() {
  // Stays the exit status only when `start` fails; otherwise the code given to `exit` replaces it.
  int code = 101;
  if (auto started = start(); started) {
    while (true) {
      pump();
      if (auto exit = app_->exit_code()) {
        code = *exit;
        break;
      }
      // Reaching the one-second limit is no error: the loop just pumps and looks again.
      app_->wait_for_work(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
  } else {
    std::fprintf(stderr, "set-up failed: %s\n", started.error().c_str());
  }
  std::fflush(nullptr);
  std::exit(code);
}

records::Result<void, std::string> HeadlessShell::start() { return app_->start(); }

std::size_t HeadlessShell::pump() { return app_->pump(); }

std::optional<int> HeadlessShell::run_loop(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Pumps before looking at the clock, so even a limit of zero runs what is already queued.
    pump();
    if (auto code = app_->exit_code()) return code;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    app_->wait_for_work(until);
  }
}

std::optional<int> HeadlessShell::exit_code() const { return app_->exit_code(); }

std::optional<Answer> HeadlessShell::call(const std::string& label, const std::string& name, CallBody body,
                                          std::string address, std::chrono::milliseconds limit) {
  struct Slot {
    std::mutex mutex;
    std::optional<Answer> answer;
  };
  // Shared with the responder, since an answer may still come after this call has timed out and
  // returned.
  auto slot = std::make_shared<Slot>();
  HeadlessApp* app = app_.get();
  Responder responder([slot, app](bool ok, std::string json) {
    {
      std::lock_guard lock(slot->mutex);
      slot->answer = Answer{ok, std::move(json)};
    }
    // Being a function, it ends the wait even during the quiet time of channel messages. It is
    // queued after the answer is stored, so the woken loop finds it.
    app->run_on_main([] {});  // wakes a waiting pump
  });
  if (address.empty()) {
    // A destroyed window's record still gives its address; a label that never had a window falls
    // back to the origin's root.
    auto found = record(label);
    address = found ? found->address : std::string(app_origin) + "/";
  }
  IncomingCall incoming{name, std::move(body), std::move(address)};
  // Lets calls made after `exit` still be answered: only an exit asked for during this call ends
  // it without an answer.
  const bool ending_before = app->exit_code().has_value();
  app->route(label, std::move(incoming), std::move(responder));
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    pump();
    // A command that ends the program does not answer: its page is gone.
    if (!ending_before && app->exit_code()) return std::nullopt;
    {
      std::lock_guard lock(slot->mutex);
      if (slot->answer) return slot->answer;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    app->wait_for_work(until);
  }
}

void HeadlessShell::request_close(const std::string& label) {
  if (!app_->get_window(label)) return;
  WindowEvent event = WindowEvent::close_requested();
  app_->fire(label, event);
  // Read after all listeners have run, so any of them can keep the window open.
  if (!event.close_prevented()) app_->destroy_now(label);
}

void HeadlessShell::change_scale(const std::string& label, double scale) {
  if (!app_->with_record(label, [scale](WindowRecord& r) { r.scale = scale; })) return;
  WindowEvent event = WindowEvent::scale_factor_changed(scale);
  app_->fire(label, event);
}

void HeadlessShell::change_focus(const std::string& label, bool focused) {
  // Sets the flag without the checks of `set_focus`, so even a hidden window can be given focus.
  // The listeners are told even when the value stays the same, but not when the window is gone.
  if (!app_->with_record(label, [focused](WindowRecord& r) { r.focused = focused; })) return;
  WindowEvent event = WindowEvent::focused(focused);
  app_->fire(label, event);
}

void HeadlessShell::second_start(std::vector<std::string> args, std::string working_folder) {
  app_->second_start(std::move(args), std::move(working_folder));
}

std::optional<WindowRecord> HeadlessShell::record(const std::string& label) const { return app_->record(label); }

std::vector<Delivery> HeadlessShell::deliveries() const { return app_->deliveries(); }

void HeadlessShell::keep_channel_deliveries(bool keep) { app_->keep_channel_deliveries(keep); }

void HeadlessShell::watch_deliveries(DeliveryWatcher watcher) { app_->watch_deliveries(std::move(watcher)); }

void HeadlessShell::pace_channel_messages(std::chrono::milliseconds pace) { app_->pace_channel_messages(pace); }

}  // namespace shell::headless
