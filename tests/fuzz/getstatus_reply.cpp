// The game's getstatus reply: the five-byte header, the "statusResponse"
// line, the serverinfo pairs and the player lines, and the server record
// built from them.
#include "core/discovery/model.hpp"
#include "core/discovery/protocol.hpp"
#include "records/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core::discovery;
  auto reply = parse_status_response(fuzz::bytes_of(data, size));
  if (!reply) return 0;
  const records::ServerEndpoint endpoint{{{127, 0, 0, 1}}, 12300};
  const ReplyMap status{{"gamename", "mohaa"}, {"hostport", "12203"}};
  auto server = parse_server_info(endpoint, 12203, status, reply->serverinfo, reply->players, 40);
  FUZZ_CHECK(records::json::write_compact(server).has_value());
  return 0;
}
