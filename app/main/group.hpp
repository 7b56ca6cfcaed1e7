// What a command group's header needs to declare its one registration call,
// without the dispatcher's own headers.
#pragma once

#include "app/main/answer.hpp"

namespace app::main {
class CommandRegistry;
struct Availability;
}  // namespace app::main
