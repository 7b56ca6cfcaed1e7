// The status queries over UDP: one datagram exchange, the "\status\"
// exchange of many parts, the getstatus query, and the probe of one
// registered server. Nothing here logs or keeps state
// between calls; the one retry is an exchange's single resend of its request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>

#include "core/discovery/errors.hpp"
#include "core/discovery/model.hpp"
#include "core/discovery/protocol.hpp"
#include "records/result.hpp"

namespace core::discovery {

// The time-out every caller passes for a status query: 2.5 s.
inline constexpr std::chrono::milliseconds query_timeout{2500};
// How long an exchange waits for a reply before it sends its request once
// more (a lost datagram is not taken for a server that is down).
inline constexpr std::chrono::milliseconds query_resend_after{1000};

struct DatagramReply {
  std::string bytes;
  std::uint32_t round_trip_ms = 0;
};

struct GetStatusReply {
  StatusResponse response;
  std::uint32_t round_trip_ms = 0;
};

asio::ip::address_v4 to_asio(const records::Ipv4Address& address);
records::Ipv4Address from_asio(const asio::ip::address_v4& address);

// Sends one datagram and receives one reply from that address and port,
// all within `timeout`. When no reply has come `resend_after` after the
// send (and the time-out is later), the same datagram goes once more from a
// second socket; a reply to either counts, its round trip counted from the
// send it answers (the socket it arrived on tells which). `Timeout`/`Network`.
asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_datagram(
    asio::ip::address_v4 address, std::uint16_t port, std::string request, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after = query_resend_after);

// "\status\" to a query port: the parts of its reply gathered (see
// status_parts.hpp) until one reply is whole, within the same bounds and
// with the same one resend as `exchange_datagram`; the bytes are the whole
// reply's text. A reply still short of a part at the time-out is taken from
// the parts that came when they name the game port, and is a `Timeout`
// otherwise. The round trip is that of the part that made the reply whole.
asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_status(
    asio::ip::address_v4 address, std::uint16_t port, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after = query_resend_after);

asio::awaitable<records::Result<GetStatusReply, DiscoveryError>> query_getstatus(
    asio::ip::address_v4 address, std::uint16_t port, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after = query_resend_after);

// The serverinfo map of a getstatus reply (for administration).
asio::awaitable<records::Result<ReplyMap, DiscoveryError>> get_status(asio::ip::address_v4 address, std::uint16_t port,
                                                                      std::chrono::nanoseconds timeout);

// Sockets that probes hand on to later ones (a sweep's many probes share
// one store). A socket taken from it is connected to a peer it has never
// had and emptied before it carries a request, so that no late reply to an
// earlier probe passes for a later one's; each is given a bounded number of
// peers, and the store keeps a bounded number of sockets. Safe to share
// between threads; its sockets belong to one executor.
class SocketStore;
std::shared_ptr<SocketStore> make_socket_store();

// "\status\" to the query port, then getstatus to the game port it names,
// each an exchange of its own on the same sockets (taken from `store` and
// given back to it, when there is one); never fails: every failure is a
// non-result of the outcome.
asio::awaitable<QueryOutcome> query_server_status(records::ServerEndpoint endpoint, std::chrono::nanoseconds timeout,
                                                  std::chrono::nanoseconds resend_after = query_resend_after,
                                                  std::shared_ptr<SocketStore> store = nullptr);

}  // namespace core::discovery
