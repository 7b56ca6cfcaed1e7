// What a command group's header needs to declare its bodies and its one
// registration call, without the dispatcher's own headers.
#pragma once

#include "app/main/answer.hpp"

namespace app::main {
class CommandRegistry;
struct Invocation;
}  // namespace app::main
