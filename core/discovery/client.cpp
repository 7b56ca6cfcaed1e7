#include "core/discovery/client.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

#include <asio/buffer.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/discovery/deadline.hpp"

namespace core::discovery {

namespace {

constexpr std::size_t datagram_buffer_size = 65535;

std::uint32_t whole_milliseconds(Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<long long>(ms, static_cast<long long>(std::numeric_limits<std::uint32_t>::max())));
}

// Sends the request on a non-blocking socket; nothing, or why it could not
// be sent. A datagram is queued or refused at once, so the send is not
// awaited (an awaited step costs a hand-over between the pool's threads).
std::optional<DiscoveryError> send_request(asio::ip::udp::socket& socket, const std::string& request) {
  std::error_code error;
  socket.send(asio::buffer(request), 0, error);
  if (error) return DiscoveryError::network(os_error(error));
  return std::nullopt;
}

// One datagram into `buffer`, or nothing when `deadline` passes first (the
// receive is then cancelled, and a datagram that comes later stays in the
// socket for the next receive). The two operations race in a parallel group
// directly, with no coroutine of their own.
asio::awaitable<std::optional<std::tuple<std::error_code, std::size_t>>> receive_before(
    asio::ip::udp::socket& socket, asio::mutable_buffer buffer, Clock::time_point deadline) {
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto [order, receive_error, length, timer_error] =
      co_await asio::experimental::make_parallel_group(socket.async_receive(buffer, asio::experimental::deferred),
                                                       timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] != 0) co_return std::nullopt;
  co_return std::tuple<std::error_code, std::size_t>{receive_error, length};
}

}  // namespace

asio::ip::address_v4 to_asio(const records::Ipv4Address& address) {
  return asio::ip::address_v4(address.octets);
}

records::Ipv4Address from_asio(const asio::ip::address_v4& address) {
  return records::Ipv4Address{address.to_bytes()};
}

asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_datagram(
    asio::ip::address_v4 address, std::uint16_t port, std::string request, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after) {
  using Result = records::Result<DatagramReply, DiscoveryError>;
  asio::ip::udp::socket socket(co_await asio::this_coro::executor);
  std::error_code error;
  socket.open(asio::ip::udp::v4(), error);
  // A send never waits: a datagram the socket cannot take is an error.
  if (!error) socket.non_blocking(true, error);
  // Connecting binds the socket to an ephemeral port of its own.
  if (!error) socket.connect({address, port}, error);
  if (error) co_return Result(records::Err{DiscoveryError::network(os_error(error))});

  auto sent_at = Clock::now();
  const auto deadline = sent_at + timeout;
  const auto resend_at = sent_at + resend_after;
  if (auto failed = send_request(socket, request)) co_return Result(records::Err{*failed});

  // Every byte is written by the receive before it is read.
  auto buffer = std::make_unique_for_overwrite<char[]>(datagram_buffer_size);
  const asio::mutable_buffer into(buffer.get(), datagram_buffer_size);
  auto received = co_await receive_before(socket, into, std::min(resend_at, deadline));
  if (!received && resend_at < deadline) {
    // A reply to the first request that comes now still waits in the
    // socket, so the next receive takes it.
    sent_at = Clock::now();
    if (auto failed = send_request(socket, request)) co_return Result(records::Err{*failed});
    received = co_await receive_before(socket, into, deadline);
  }
  if (!received) co_return Result(records::Err{DiscoveryError::timeout()});
  const auto [receive_error, length] = *received;
  if (receive_error) co_return Result(records::Err{DiscoveryError::network(os_error(receive_error))});

  DatagramReply reply;
  reply.round_trip_ms = whole_milliseconds(Clock::now() - sent_at);
  reply.bytes.assign(buffer.get(), length);
  co_return reply;
}

asio::awaitable<records::Result<GetStatusReply, DiscoveryError>> query_getstatus(
    asio::ip::address_v4 address, std::uint16_t port, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after) {
  using Result = records::Result<GetStatusReply, DiscoveryError>;
  auto exchanged =
      co_await exchange_datagram(address, port, std::string(getstatus_request()), timeout, resend_after);
  if (!exchanged) co_return Result(records::Err{std::move(exchanged).error()});
  auto parsed = parse_status_response(exchanged->bytes);
  if (!parsed) co_return Result(records::Err{DiscoveryError::malformed(std::move(parsed).error())});
  co_return GetStatusReply{std::move(*parsed), exchanged->round_trip_ms};
}

asio::awaitable<records::Result<ReplyMap, DiscoveryError>> get_status(asio::ip::address_v4 address,
                                                                      std::uint16_t port,
                                                                      std::chrono::nanoseconds timeout) {
  using Result = records::Result<ReplyMap, DiscoveryError>;
  auto reply = co_await query_getstatus(address, port, timeout);
  if (!reply) co_return Result(records::Err{std::move(reply).error()});
  co_return std::move(reply->response.serverinfo);
}

asio::awaitable<QueryOutcome> query_server_status(records::ServerEndpoint endpoint, std::chrono::nanoseconds timeout,
                                                  std::chrono::nanoseconds resend_after) {
  QueryOutcome outcome;
  outcome.endpoint = endpoint;
  const auto address = to_asio(endpoint.address);

  auto status =
      co_await exchange_datagram(address, endpoint.query_port, std::string(gamespy_status_request()), timeout,
                                 resend_after);
  if (!status) {
    outcome.reason = non_result_reason(status.error());
    outcome.stage = NonResultStage::GameSpyStatus;
    co_return outcome;
  }
  auto status_map = parse_gamespy_status(status->bytes);
  if (!status_map) {
    outcome.reason = NonResultReason::malformed(status_map.error().message());
    outcome.stage = NonResultStage::GameSpyStatus;
    co_return outcome;
  }
  outcome.gamespy_reachable = true;

  const auto game_port = read_host_port(*status_map);
  if (!game_port) {
    outcome.reason = game_port.error();
    outcome.stage = NonResultStage::HostPort;
    co_return outcome;
  }

  auto getstatus = co_await query_getstatus(address, *game_port, timeout, resend_after);
  if (!getstatus) {
    outcome.reason = non_result_reason(getstatus.error());
    outcome.stage = NonResultStage::GetStatus;
    co_return outcome;
  }
  outcome.server = parse_server_info(endpoint, *game_port, *status_map, getstatus->response.serverinfo,
                                     std::move(getstatus->response.players), getstatus->round_trip_ms);
  outcome.stage = NonResultStage::GetStatus;
  co_return outcome;
}

}  // namespace core::discovery
