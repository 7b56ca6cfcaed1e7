// The RCON password's buffer: the host's owned secret text, wiped whole
// before release.
#pragma once

#include "host/secret.hpp"

namespace core::rcon {

using Secret = host::Secret;

}  // namespace core::rcon
