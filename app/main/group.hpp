// What a command group's header needs to declare its registration call,
// without the dispatcher's own headers.
#pragma once

namespace app::main {
class CommandRegistry;
struct Availability;
}  // namespace app::main
