// The strict reader of an IPv4 socket address: "a.b.c.d:port", four decimal
// numbers 0 to 255 without leading zeros (a lone "0" is allowed), a colon and
// a decimal port 0 to 65535 (leading zeros allowed), nothing before or after.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/server.hpp"

namespace app::servers {

std::optional<records::ServerEndpoint> read_socket_address(std::string_view text);

// The rejection of an address that does not read, the address repeated as
// outside text is (cut when long).
std::string unreadable_address_text(std::string_view text);

}  // namespace app::servers
