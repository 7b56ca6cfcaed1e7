// Whether this machine has any network beside loopback: an interface that is
// up and running with an IPv4 or IPv6 address, loopback not counted.
#pragma once

namespace host {

bool has_outside_network_interface();

}  // namespace host
