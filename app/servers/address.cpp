/*
 * Reads an IPv4 address with its port, and words the rejection of text that does not read.
 */
#include "app/servers/address.hpp"

#include <cstdint>

#include "records/echo.hpp"

namespace app::servers {

std::optional<records::ServerEndpoint> read_socket_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = records::parse_ipv4_address(text.substr(0, colon));
  if (!address) return std::nullopt;
  const std::string_view port_text = text.substr(colon + 1);
  if (port_text.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (const char ch : port_text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(ch - '0');
    // Tested after each digit, so `port` never passes 655359 and cannot overflow: "65536" fails at
    // its last digit, while "00080" reads as 80.
    if (port > 65535) return std::nullopt;
  }
  return records::ServerEndpoint{*address, static_cast<std::uint16_t>(port)};
}

}  // namespace app::servers

namespace app::servers {

std::string unreadable_address_text(std::string_view text) {
  return "Quillmar could not read the address " + records::echo(text) + ": invalid IPv4 socket address syntax";
}

}  // namespace app::servers
