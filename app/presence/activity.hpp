// What the program tells the chat app: the handshake, the activity of a
// game being played, and the request that sets it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/enums.hpp"
#include "records/json/value.hpp"

namespace app::presence {

// What one connection attempt works from, copied out of the state.
struct PresenceJob {
  std::string hostname;
  std::chrono::system_clock::time_point started_at;
  records::TargetGame game;
  std::uint64_t generation = 0;
};

// The host name with every run of separators (control characters, white
// space, directional formatting characters) made one space, and none at
// either end. Everything else stays as the server published it.
std::string collapse_hostname(std::string_view hostname);

// The first `limit` Unicode scalar values of a UTF-8 text (a byte that is
// not part of valid UTF-8 counts as one).
std::string cut_characters(std::string_view text, std::size_t limit);
std::size_t count_characters(std::string_view text);

// {"assets", "details", "state" (only for a cleaned host name of at least
// two characters), "timestamps"}.
records::json::Value build_activity(const PresenceJob& job);

// {"client_id": "<digits>", "v": 1}.
records::json::Value handshake_body(std::string_view client_id);

// {"args": {"activity", "pid"}, "cmd": "SET_ACTIVITY", "nonce"}.
records::json::Value activity_request(const PresenceJob& job, std::uint64_t pid, std::string_view nonce);

}  // namespace app::presence
