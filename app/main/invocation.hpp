// One command call while it is being read and run: the call itself, its
// table row, the arguments read so far and the runtime it runs on.
#pragma once

#include <memory>

#include "app/main/arguments.hpp"
#include "app/main/command_runtime.hpp"
#include "app/main/command_table.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "shell/window.hpp"

namespace app::main {

struct Invocation {
  Invocation(const CommandSpec& details, shell::Call call, std::shared_ptr<CommandRuntime> runtime)
      : details(details), call(std::move(call)), runtime(std::move(runtime)) {}
  // Wipes the call's message when the command carried a secret.
  ~Invocation();
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  // The application handle, through the calling window.
  shell::App& app() const { return call.window->app(); }

  const CommandSpec& details;
  shell::Call call;
  std::shared_ptr<CommandRuntime> runtime;
  Arguments args;
};

// A registered state the call's row names, read with the other arguments.
template <class T>
T& state(Invocation& call, std::string_view key) {
  return *call.args.get<std::shared_ptr<T>>(key);
}

}  // namespace app::main
