/*
 * Runs the application's windows on one GTK main loop and lets other threads reach them. Work
 * enters a queue that an idle callback drains on the main thread; `invoke_on_main_sync` adds a
 * wait for it to finish. Separate mutexes guard the window table, the queue and the exit state.
 * `run` queues the creation of the configured windows and the set-up hook, enters the loop and,
 * once that is quit, ends the process with the stored code.
 */
#include "shell/gtk/gtk_app.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "shell/page_script.hpp"

#include <gdk/gdkx.h>

namespace shell::gtk {

namespace {

constexpr auto main_thread_wait = std::chrono::seconds(10);

// Letters outside ASCII fail, since bytes are compared with fixed ranges: "main-2" passes, "main
// 2" does not.
bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The router is built from `context_`, not from the moved-from parameter, so `context_` must be
// declared before it. The constructing thread is recorded as the main one and must be the one that
// calls `run`.
GtkApp::GtkApp(ShellContext context, std::vector<std::string> args, Folders folders, CommandHandler handler,
               std::vector<WindowEventListener> listeners)
    : context_(std::move(context)),
      args_(std::move(args)),
      folders_(std::move(folders)),
      listeners_(std::move(listeners)),
      router_(context_.access, std::move(handler), context_.open_url, context_.identity.version),
      main_thread_(std::this_thread::get_id()) {}

std::shared_ptr<Window> GtkApp::get_window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::shared_ptr<GtkWin> GtkApp::find(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::string> GtkApp::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

records::Result<std::shared_ptr<Window>, ShellError> GtkApp::create_window(WindowDescription description) {
  if (!valid_label(description.label)) return records::Err{ShellError::InvalidLabel};
  std::optional<records::Result<std::shared_ptr<Window>, ShellError>> out;
  auto make = [&] {
    if (!web_context_) {
      out = records::Err{ShellError::LoopNotRunning};
      return;
    }
    std::shared_ptr<GtkWin> window;
    {
      // The duplicate check and the insertion share one lock, so a label cannot be claimed twice.
      // The lock ends before `find` takes it again below; other threads may therefore find the
      // window before `open` has run.
      std::lock_guard lock(windows_mutex_);
      if (windows_.count(description.label)) {
        out = records::Err{ShellError::WindowExists};
        return;
      }
      window = std::make_shared<GtkWin>(*this, description.label);
      windows_[description.label] = window;
    }
    WebKitWebView* related = nullptr;
    if (!description.shares_process_with.empty()) {
      // An unknown label leaves `related` null, and the window is opened without one.
      if (auto other = find(description.shares_process_with)) related = other->view();
    }
    window->open(description, web_context_, scripts_, context_.default_icon, automation_, related);
    out = std::shared_ptr<Window>(window);
  };
  if (on_main_thread()) {
    make();
  } else if (auto done = invoke_on_main_sync(make); !done) {
    return records::Err{done.error()};
  }
  // Each path through `make` sets `out`, and the wait above succeeds only after `make` has run, so
  // there is a value here.
  return std::move(*out);
}

bool GtkApp::places_windows() const {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

void GtkApp::emit_all(std::string event, std::string json) {
  run_on_main([this, event = std::move(event), json = std::move(json)] {
    // Pointers are copied under the lock and used after it, so delivery does not hold up the table
    // and a window forgotten meanwhile stays alive.
    std::vector<std::shared_ptr<GtkWin>> all;
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& [label, window] : windows_) all.push_back(window);
    }
    for (const auto& window : all) deliver_event(*window, event, json);
  });
}

// Success means only that the window existed at the time of the call. It is looked up again on the
// main thread, and the event is dropped if it has gone by then.
records::Result<void, ShellError> GtkApp::emit_to(const std::string& label, std::string event, std::string json) {
  if (!find(label)) return records::Err{ShellError::WindowGone};
  run_on_main([this, label, event = std::move(event), json = std::move(json)] {
    if (auto window = find(label)) deliver_event(*window, event, json);
  });
  return {};
}

// Name and payload travel beside the script, not pasted into it, so quotes in them need no
// escaping. Both must be valid UTF-8, as GVariant strings require.
void GtkApp::deliver_event(GtkWin& window, const std::string& event, const std::string& json) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "event", "s", event.c_str());
  g_variant_dict_insert(&dict, "payload", "s", json.c_str());
  window.deliver(deliver_event_script, g_variant_dict_end(&dict));
}

void GtkApp::exit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    // The first request decides the code: exit(3) followed by exit(0) ends with 3.
    if (!exit_requested_) {
      exit_requested_ = true;
      exit_code_ = code;
    }
  }
  // Quitting through the queue lets work queued earlier run first.
  run_on_main([this] {
    if (loop_) g_main_loop_quit(loop_);
  });
}

// Queues even when called on the main thread, so `fn` does not run inside the caller.
void GtkApp::run_on_main(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(fn));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // One source serves everything queued until it runs. Default priority, above the usual idle
    // one, keeps redraws from holding the queue back.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
  }
}

records::Result<void, ShellError> GtkApp::invoke_on_main_sync(std::function<void()> fn) {
  // Waiting here would block the very loop that has to run `fn`.
  if (on_main_thread()) return records::Err{ShellError::CalledFromMainThread};
  if (loop_ended_.load()) return records::Err{ShellError::LoopNotRunning};
  struct Job {
    std::mutex mutex;
    std::condition_variable done;
    enum { Pending, Running, Finished, Abandoned } state = Pending;
  };
  // Shared, because the queued function may still hold the job after an abandoned wait has
  // returned.
  auto job = std::make_shared<Job>();
  // `fn` is captured by reference, which holds because this method returns only once `fn` has
  // finished or the job is marked so that it will not start.
  run_on_main([job, &fn] {
    {
      std::lock_guard lock(job->mutex);
      if (job->state == Job::Abandoned) return;
      job->state = Job::Running;
    }
    fn();
    std::lock_guard lock(job->mutex);
    job->state = Job::Finished;
    job->done.notify_all();
  });
  std::unique_lock lock(job->mutex);
  if (!job->done.wait_for(lock, main_thread_wait, [&] { return job->state == Job::Finished; })) {
    // After ten seconds a job that has not started is abandoned, and the drain skips it if it gets
    // there later. A loop that ended after the check above also leads here.
    if (job->state == Job::Pending) {
      job->state = Job::Abandoned;
      return records::Err{loop_ended_.load() ? ShellError::LoopNotRunning : ShellError::MainThreadTimeout};
    }
    // Started: it runs to its end on the main thread.
    job->done.wait(lock, [&] { return job->state == Job::Finished; });
  }
  return {};
}

// Senders keep the label and generation, not the window, so a channel held for long does not keep
// a closed window alive. Both are read before `window` is moved away, and messages for a missing
// label are dropped.
void GtkApp::route(std::shared_ptr<GtkWin> window, IncomingCall incoming, Responder responder) {
  std::string label = window->label();
  std::uint64_t generation = window->generation();
  auto open_channel = [this, label, generation](std::uint64_t id) {
    return ChannelSender(id, [this, label, generation, id](std::string json) {
      run_on_main([this, label, generation, id, json = std::move(json)] {
        if (auto target = find(label)) target->deliver_channel(generation, id, json);
      });
    });
  };
  router_.route(std::move(incoming), std::move(window), std::move(open_channel), std::move(responder));
}

// Listeners run in order on the caller's thread and share one event, so a later one sees what an
// earlier one changed.
void GtkApp::fire(Window& window, WindowEvent& event) {
  for (auto& listener : listeners_) listener(window, event);
}

// Losing the last window ends the program with code 0, unless an exit was already requested, whose
// code then stands. The two locks are taken one after the other, not nested.
void GtkApp::forget(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    last = windows_.empty();
  }
  if (last) {
    bool requested = false;
    {
      std::lock_guard lock(exit_mutex_);
      requested = exit_requested_;
      if (!requested) {
        exit_requested_ = true;
        exit_code_ = 0;
      }
    }
    if (loop_) g_main_loop_quit(loop_);
  }
}

void GtkApp::run(SetupHook setup) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Queued so that it runs once the loop is turning. Windows come before the hook, which can thus
  // look them up; if one cannot be created, the hook is skipped.
  run_on_main([this, setup = std::move(setup)] {
    for (const auto& description : context_.windows) {
      if (auto made = create_window(description); !made) {
        std::fprintf(stderr, "%s: the window %s cannot be created: %s\n", context_.identity.product_name.c_str(),
                     description.label.c_str(), std::string(message(made.error())).c_str());
        fail(101);
        return;
      }
    }
    if (setup) {
      if (auto done = setup(*this); !done) {
        std::fprintf(stderr, "%s: set-up failed: %s\n", context_.identity.product_name.c_str(), done.error().c_str());
        fail(101);
      }
    }
  });
  g_main_loop_run(loop_);
  // From here on synchronous calls fail at once instead of waiting for a loop that no longer
  // drains the queue.
  loop_ended_ = true;
  int code = 0;
  {
    std::lock_guard lock(exit_mutex_);
    code = exit_code_;
  }
  // `std::exit` does not unwind this stack, so the guard and the engine are released by hand
  // first.
  guard_.reset();
  close_engine();
  std::fflush(nullptr);
  std::exit(code);
}

// Unlike `exit`, this replaces a code already requested: exit(0) followed by fail(101) ends with
// 101.
void GtkApp::fail(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    exit_requested_ = true;
    exit_code_ = code;
  }
  if (loop_) g_main_loop_quit(loop_);
}

gboolean GtkApp::drain(gpointer self_pointer) {
  auto* self = static_cast<GtkApp*>(self_pointer);
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(self->queue_mutex_);
    // The batch is taken under the lock but run outside it, so its functions can call
    // `run_on_main` themselves. With the flag cleared, what they add gets a new idle source and
    // runs in a later pass.
    work.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  for (auto& fn : work) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
