// What each command runs once its arguments are read. A quick body runs on
// the main thread; a task body is a coroutine on the worker pool. A command
// whose subsystem this build does not have answers that its feature is not
// available, and nothing else: never made-up data.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "app/main/answer.hpp"
#include "app/main/command_table.hpp"
#include "app/main/invocation.hpp"

namespace app::main {

using QuickBody = Answer (*)(Invocation&);
using TaskBody = asio::awaitable<Answer> (*)(Invocation&);

struct CommandBody {
  QuickBody quick = nullptr;
  TaskBody task = nullptr;
};

// The body of a command of the table (exactly one of the two is set, as the
// command's kind says).
CommandBody body_of(const CommandSpec& details);

// "<Feature> is not available in this build." for the command's feature.
std::string unavailable_text(const CommandSpec& details);

}  // namespace app::main
