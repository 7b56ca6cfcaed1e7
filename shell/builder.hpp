// Assembling a shell: the registrations, kept in their order, and the
// `Shell` that runs the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace shell {

// A service set up with the application when the shell is built.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  virtual records::Result<void, std::string> set_up(App& app) = 0;
};

using SecondStartCallback = std::function<void(App&, std::vector<std::string> args, std::string working_folder)>;
using SetupHook = std::function<records::Result<void, std::string>(App&)>;
using WindowEventListener = std::function<void(Window&, WindowEvent&)>;
// Takes every call the shell does not answer itself; true when it took the
// call (it then answers it, now or later), false to have the shell answer
// "Command <name> not found".
using CommandHandler = std::function<bool(Call)>;

class Builder {
 public:
  // One registration: exactly one of the members is set.
  struct Registration {
    SecondStartCallback second_start;
    std::shared_ptr<Service> service;
    SetupHook setup;
    WindowEventListener window_event;
    CommandHandler command;
  };

  Builder& single_instance(SecondStartCallback callback);
  Builder& service(std::shared_ptr<Service> service);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventListener listener);
  Builder& command_handler(CommandHandler handler);

  const std::vector<Registration>& registrations() const { return registrations_; }

  // The registrations sorted by kind, in their order; where a kind that is
  // taken once was registered twice, the later one. The builder is spent.
  struct Collected {
    SecondStartCallback second_start;
    std::vector<std::shared_ptr<Service>> services;
    SetupHook setup;
    std::vector<WindowEventListener> listeners;
    CommandHandler handler;
  };
  Collected collected() &&;

 private:
  std::vector<Registration> registrations_;
};

// A built shell. `run` runs the event loop on the calling (main) thread and
// then ends the process with the loop's code: nothing runs after it.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual App& app() = 0;
  [[noreturn]] virtual void run() = 0;
};

}  // namespace shell
