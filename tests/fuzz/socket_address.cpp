// The address readers: "a.b.c.d:port" (remembered lists, the page's
// arguments) and the bare "a.b.c.d". What reads writes back as a text that
// reads as the same address.
#include "app/servers/address.hpp"
#include "records/server.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::bytes_of(data, size);
  if (auto endpoint = app::servers::read_socket_address(text)) {
    const auto written = records::address_with_port(endpoint->address, endpoint->query_port);
    const auto again = app::servers::read_socket_address(written);
    FUZZ_CHECK(again && *again == *endpoint);
  }
  if (auto address = records::parse_ipv4_address(text)) {
    const auto again = records::parse_ipv4_address(address->to_string());
    FUZZ_CHECK(again && *again == *address);
  }
  return 0;
}
