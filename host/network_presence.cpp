#include "host/network_presence.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace host {

namespace {

// A machine with more interfaces than this still counts as online.
constexpr int interface_cap = 1024;

}  // namespace

bool has_outside_network_interface() {
  ifaddrs* list = nullptr;
  // Unknown: say yes, so a failure is never blamed on the network on a guess.
  if (getifaddrs(&list) != 0) return true;
  bool found = false;
  int seen = 0;
  for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (++seen > interface_cap) {
      found = true;
      break;
    }
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_LOOPBACK) != 0u) continue;
    if ((flags & IFF_UP) != 0u && (flags & IFF_RUNNING) != 0u) found = true;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace host
