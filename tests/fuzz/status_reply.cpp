// The GameSpy "\status\" reply of a game server: its backslash pairs, the
// game port it names, its "player_N" players, and the server record built
// from them.
#include "core/discovery/model.hpp"
#include "core/discovery/protocol.hpp"
#include "records/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core::discovery;
  auto status = parse_gamespy_status(fuzz::bytes_of(data, size));
  if (!status) return 0;
  auto port = read_host_port(*status);
  if (port) FUZZ_CHECK(*port != 0);
  const records::ServerEndpoint endpoint{{{127, 0, 0, 1}}, 12300};
  auto server = parse_server_info(endpoint, port ? *port : 12203, *status, *status, status_players(*status), 40);
  FUZZ_CHECK(records::json::write_compact(server).has_value());
  return 0;
}
