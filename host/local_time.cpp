/*
 * Names the system's zone file in TZ when the variable is unset.
 */
#include "host/local_time.hpp"

#include <cstdlib>

namespace host {

void settle_local_time_zone() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace host
