#include "app/main/invocation.hpp"

#include "app/main/command_registry.hpp"

namespace app::main {

Invocation::~Invocation() {
  // The message that carried the secret, in either form.
  if (command.has_secret()) wipe(*runtime, "message", call.body.raw ? call.body.bytes : call.body.json);
}

}  // namespace app::main
