// One connection to the chat app per job: connect, handshake, set the
// activity, then, once adopted, stay open answering pings until the program
// stops it or the chat app ends it. Every outcome ends in the log only.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/presence/activity.hpp"
#include "app/presence/frame.hpp"
#include "app/presence/state.hpp"
#include "records/result.hpp"

namespace app::presence {

inline constexpr const char* log_target = "quillmar_app::presence";
inline constexpr std::chrono::seconds connect_bound{5};
inline constexpr std::chrono::seconds activity_bound{5};

using Socket = asio::local::stream_protocol::socket;

// What a connection task needs besides its job.
struct ConnectionSettings {
  std::string client_id;
  std::vector<std::string> paths;
  std::uint64_t pid = 0;
  std::string nonce;
  // The state it is adopted into; none adopts nothing.
  std::shared_ptr<Presence> presence;
  std::chrono::milliseconds connect_limit = connect_bound;
  std::chrono::milliseconds activity_limit = activity_bound;
};

// Writes one frame, all of it.
asio::awaitable<records::Result<void, std::string>> write_frame(Socket& socket, std::uint32_t opcode,
                                                                const records::json::Value& body);
// Reads one whole frame.
asio::awaitable<records::Result<Frame, std::string>> read_frame(Socket& socket);

// The handshake, the wait for "READY", the activity request and the wait
// for its answer; pings answered on the way.
asio::awaitable<records::Result<void, std::string>> handshake_and_set_activity(Socket& socket, const PresenceJob& job,
                                                                               const ConnectionSettings& settings);

// The whole life of one connection. Run it on a strand (or any executor
// that runs one handler at a time).
asio::awaitable<void> run_connection(ConnectionSettings settings, PresenceJob job);

// Whether the chat app listens: a socket that opens (closed at once without
// a byte) or one whose every instance is busy.
bool chat_app_listening(const std::vector<std::string>& paths);

}  // namespace app::presence
