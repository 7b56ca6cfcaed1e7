// One command call while it is being read and run: the call itself, its
// command and the runtime it runs on.
#pragma once

#include <memory>

#include "app/main/command_runtime.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "shell/window.hpp"

namespace app::main {

struct Command;

struct Invocation {
  Invocation(const Command& command, shell::Call call, std::shared_ptr<CommandRuntime> runtime)
      : command(command), call(std::move(call)), runtime(std::move(runtime)) {}
  // Wipes the call's message when the command carried a secret.
  ~Invocation();
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  // The application handle, through the calling window.
  shell::App& app() const { return call.window->app(); }

  const Command& command;
  shell::Call call;
  std::shared_ptr<CommandRuntime> runtime;
};

}  // namespace app::main
