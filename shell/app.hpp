// The application handle: windows, events, registered state, folders,
// identity and the main thread. Every other layer sees the shell only
// through this interface, `Window` and the call types.
//
// Threads: "main" operations must run on the GTK main thread; the others may
// be called from any thread. `run_on_main` and `invoke_on_main_sync` carry
// work to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/result.hpp"
#include "shell/state_registry.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace shell {

class App {
 public:
  virtual ~App() = default;

  // Any thread.
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  virtual records::Result<std::shared_ptr<Window>, ShellError> create_window(WindowDescription description) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Any thread. The payload reaches each page as its argument, never as
  // script text.
  virtual void emit_all(std::string event, std::string json) = 0;
  virtual records::Result<void, ShellError> emit_to(const std::string& label, std::string event, std::string json) = 0;

  // Any thread: ends the event loop; the process then ends with `code`.
  virtual void exit(int code) = 0;

  // Any thread: queues `fn` for the main thread (in order).
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Never from the main thread itself: runs `fn` there and waits for it.
  // Fails when the loop has ended, or when `fn` could not start in time (it
  // then never runs).
  virtual records::Result<void, ShellError> invoke_on_main_sync(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;

  // Whether the display lets a window be placed where the program says and
  // kept above the others (X11 does; native Wayland does not).
  virtual bool places_windows() const { return true; }

  // Empty texts when the user's folders cannot be determined.
  virtual const Folders& folders() const = 0;
  virtual const Identity& identity() const = 0;
  // The process's argument list, the program's path first.
  virtual const std::vector<std::string>& args() const = 0;

  // Registered state: `manage` during set-up, `state` from any thread.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return registry().manage<T>(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return registry().state<T>();
  }

 protected:
  virtual StateRegistry& registry() = 0;
  virtual const StateRegistry& registry() const = 0;
};

}  // namespace shell
