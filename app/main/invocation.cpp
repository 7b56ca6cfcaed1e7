#include "app/main/invocation.hpp"

namespace app::main {

Invocation::~Invocation() {
  for (const ArgSpec& arg : details.reads) {
    if (!arg.secret) continue;
    // The message that carried the secret, in either form.
    wipe(*runtime, "message", call.body.raw ? call.body.bytes : call.body.json);
    break;
  }
}

}  // namespace app::main
