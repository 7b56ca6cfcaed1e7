#include "core/discovery/client.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/discovery/deadline.hpp"
#include "core/discovery/status_parts.hpp"

namespace core::discovery {

namespace {

constexpr std::size_t datagram_buffer_size = 65535;

std::uint32_t whole_milliseconds(Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<long long>(ms, static_cast<long long>(std::numeric_limits<std::uint32_t>::max())));
}

// A UDP socket of its own, on an ephemeral port, connected to the target so
// that only its datagrams are received. Sends never wait: a datagram the
// socket cannot take is an error.
records::Result<asio::ip::udp::socket, DiscoveryError> open_connected(const asio::any_io_executor& executor,
                                                                      const asio::ip::udp::endpoint& target) {
  asio::ip::udp::socket socket(executor);
  std::error_code error;
  if (socket.open(asio::ip::udp::v4(), error) || socket.non_blocking(true, error) || socket.connect(target, error))
    return records::Err{DiscoveryError::network(os_error(error))};
  return socket;
}

// How many datagrams a reconnected socket drops from its queue before it is
// given up for a fresh one.
constexpr std::size_t drain_limit = 256;

// Drops all that a socket just reconnected still holds from its earlier
// peer: datagrams queued before the connect (read into a byte and cut
// short, which drops them whole) and an error its peer reported but no read
// took. False when the queue did not run dry within the limit.
bool drain(asio::ip::udp::socket& socket) {
  char scratch[1];
  for (std::size_t dropped = 0; dropped < drain_limit; ++dropped) {
    std::error_code error;
    socket.receive(asio::buffer(scratch), 0, error);
    if (error == asio::error::would_block || error == asio::error::try_again) return true;
  }
  return false;
}

// A socket with the peers it has been connected to, oldest first.
struct KeptSocket {
  asio::ip::udp::socket socket;
  std::vector<asio::ip::udp::endpoint> had;
};

// How many peers a socket is given before it is closed, and how many
// sockets a store keeps; both bound the work of a store and its memory.
constexpr std::size_t peers_per_socket = 64;
constexpr std::size_t store_capacity = 64;

}  // namespace

class SocketStore {
 public:
  std::optional<KeptSocket> take(const asio::any_io_executor& executor) {
    const std::lock_guard<std::mutex> held(lock_);
    while (!kept_.empty()) {
      KeptSocket socket = std::move(kept_.back());
      kept_.pop_back();
      if (socket.socket.get_executor() == executor) return socket;
    }
    return std::nullopt;
  }

  void give(KeptSocket socket) {
    if (socket.had.size() >= peers_per_socket) return;
    const std::lock_guard<std::mutex> held(lock_);
    if (kept_.size() < store_capacity) kept_.push_back(std::move(socket));
  }

  // A probe's receive buffer, handed on as its sockets are.
  std::unique_ptr<char[]> take_buffer() {
    const std::lock_guard<std::mutex> held(lock_);
    if (buffers_.empty()) return nullptr;
    std::unique_ptr<char[]> buffer = std::move(buffers_.back());
    buffers_.pop_back();
    return buffer;
  }

  void give_buffer(std::unique_ptr<char[]> buffer) {
    const std::lock_guard<std::mutex> held(lock_);
    if (buffers_.size() < store_capacity) buffers_.push_back(std::move(buffer));
  }

 private:
  std::mutex lock_;
  std::vector<KeptSocket> kept_;
  std::vector<std::unique_ptr<char[]>> buffers_;
};

std::shared_ptr<SocketStore> make_socket_store() { return std::make_shared<SocketStore>(); }

namespace {

// The sockets of one probe, kept from one exchange to the next and, with a
// store, handed on to later probes: opening and closing a socket costs far
// more than connecting one anew. Slot 0 carries each exchange's first
// request, slot 1 its resend. A kept socket is connected to a peer it has
// never had, and emptied, before it is used again: the connection makes
// the system drop every later datagram of the earlier peer, the emptying
// those already queued, and a socket that has had a peer is never given it
// again (a late reply to an earlier exchange would pass for a reply to this
// one); a fresh socket takes its place then.
class ProbeSockets {
 public:
  ProbeSockets(asio::any_io_executor executor, std::shared_ptr<SocketStore> store = nullptr)
      : executor_(std::move(executor)), store_(std::move(store)) {}
  ProbeSockets(const ProbeSockets&) = delete;
  ProbeSockets& operator=(const ProbeSockets&) = delete;
  ~ProbeSockets() {
    if (!store_) return;
    for (auto& kept : kept_) {
      if (kept) store_->give(std::move(*kept));
    }
    if (buffer_) store_->give_buffer(std::move(buffer_));
  }

  // The buffer every datagram of the probe is received into, of
  // `datagram_buffer_size` bytes; each is written by the receive before it
  // is read.
  char* buffer() {
    if (!buffer_ && store_) buffer_ = store_->take_buffer();
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(datagram_buffer_size);
    return buffer_.get();
  }

  records::Result<asio::ip::udp::socket*, DiscoveryError> connected(std::size_t slot,
                                                                    const asio::ip::udp::endpoint& target) {
    std::optional<KeptSocket>& kept = kept_[slot];
    if (!kept && store_) kept = store_->take(executor_);
    if (kept && kept->had.size() < peers_per_socket &&
        std::find(kept->had.begin(), kept->had.end(), target) == kept->had.end()) {
      std::error_code error;
      if (!kept->socket.connect(target, error) && drain(kept->socket)) {
        kept->had.push_back(target);
        return &kept->socket;
      }
    }
    kept.reset();
    auto opened = open_connected(executor_, target);
    if (!opened) return records::Err{std::move(opened).error()};
    kept.emplace(KeptSocket{std::move(*opened), {target}});
    return &kept->socket;
  }

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<SocketStore> store_;
  std::optional<KeptSocket> kept_[2];
  std::unique_ptr<char[]> buffer_;
};

// Sends the request on a non-blocking socket; nothing, or why it could not
// be sent. A datagram is queued or refused at once, so the send is not
// awaited (an awaited step costs a hand-over between the pool's threads).
std::optional<DiscoveryError> send_request(asio::ip::udp::socket& socket, const std::string& request) {
  std::error_code error;
  socket.send(asio::buffer(request), 0, error);
  if (error) return DiscoveryError::network(os_error(error));
  return std::nullopt;
}

// One request on its own socket: a reply that socket receives answers this
// send, so its round trip counts from here.
struct Send {
  asio::ip::udp::socket* socket;
  Clock::time_point sent_at;
};

// What a readable socket held: a datagram, an error, or nothing after all
// (a readiness that a read does not confirm is waited out again).
enum class Read { Datagram, Nothing };

// A datagram from any other address than the peer is dropped: the system
// filters a connected socket's datagrams by their source, and this read
// holds to it as well.
records::Result<Read, DiscoveryError> read_datagram(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& peer,
                                                    asio::mutable_buffer into, std::size_t& length) {
  std::error_code error;
  asio::ip::udp::endpoint source;
  length = socket.receive_from(into, source, 0, error);
  if (error == asio::error::would_block || error == asio::error::try_again) return Read::Nothing;
  if (error) return records::Err{DiscoveryError::network(os_error(error))};
  if (source != peer) return Read::Nothing;
  return Read::Datagram;
}

}  // namespace

asio::ip::address_v4 to_asio(const records::Ipv4Address& address) { return asio::ip::address_v4(address.octets); }

records::Ipv4Address from_asio(const asio::ip::address_v4& address) { return records::Ipv4Address{address.to_bytes()}; }

namespace {

// Each datagram received goes to the exchange's `Take`, which says whether
// the reply is whole with it.
using Take = std::function<bool(std::string_view datagram)>;

// Sends the request and hands every datagram that comes back to `take`
// until it has a whole reply; the round trip of the datagram that made it
// whole, counted from the send it answers. See `exchange_datagram`.
asio::awaitable<records::Result<std::uint32_t, DiscoveryError>> exchange_until(
    ProbeSockets& sockets, asio::ip::address_v4 address, std::uint16_t port, std::string request,
    std::chrono::nanoseconds timeout, std::chrono::nanoseconds resend_after, const Take& take) {
  using Result = records::Result<std::uint32_t, DiscoveryError>;
  const asio::ip::udp::endpoint target{address, port};
  auto opened = sockets.connected(0, target);
  if (!opened) co_return Result(records::Err{std::move(opened).error()});

  // The resend, when there is one, goes from a second socket: the two
  // requests are the same bytes, so only the socket tells which one a reply
  // answers, and each reply's round trip counts from its own request.
  std::optional<Send> sends[2];
  sends[0].emplace(Send{*opened, Clock::now()});
  const auto deadline = sends[0]->sent_at + timeout;
  const auto resend_at = sends[0]->sent_at + resend_after;
  if (auto failed = send_request(*sends[0]->socket, request)) co_return Result(records::Err{*failed});

  char* const buffer = sockets.buffer();
  const asio::mutable_buffer into(buffer, datagram_buffer_size);
  for (;;) {
    const bool resent = sends[1].has_value();
    std::optional<std::size_t> ready;
    if (resent) {
      ready = co_await readable_before(*sends[0]->socket, *sends[1]->socket, deadline);
    } else {
      ready = co_await readable_before(*sends[0]->socket, std::min(resend_at, deadline));
    }
    if (!ready) {
      if (resent || resend_at >= deadline || Clock::now() >= deadline)
        co_return Result(records::Err{DiscoveryError::timeout()});
      auto second = sockets.connected(1, target);
      if (!second) co_return Result(records::Err{std::move(second).error()});
      sends[1].emplace(Send{*second, Clock::now()});
      if (auto failed = send_request(*sends[1]->socket, request)) co_return Result(records::Err{*failed});
      continue;
    }
    Send& answered = *sends[*ready];
    std::size_t length = 0;
    auto read = read_datagram(*answered.socket, target, into, length);
    if (!read) co_return Result(records::Err{std::move(read).error()});
    if (*read == Read::Nothing) continue;
    if (take(std::string_view(buffer, length))) co_return whole_milliseconds(Clock::now() - answered.sent_at);
  }
}

// The game port of a status text, when it names one.
bool names_game_port(std::string_view text) {
  auto map = parse_gamespy_status(text);
  if (!map) return false;
  const auto port = map->find("hostport");
  return port != map->end() && !port->second.empty();
}

// The exchanges on a probe's sockets; the public ones below open their own.
asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_datagram_on(
    ProbeSockets& sockets, asio::ip::address_v4 address, std::uint16_t port, std::string request,
    std::chrono::nanoseconds timeout, std::chrono::nanoseconds resend_after) {
  using Result = records::Result<DatagramReply, DiscoveryError>;
  DatagramReply reply;
  const Take first = [&reply](std::string_view datagram) {
    reply.bytes.assign(datagram);
    return true;
  };
  auto exchanged = co_await exchange_until(sockets, address, port, std::move(request), timeout, resend_after, first);
  if (!exchanged) co_return Result(records::Err{std::move(exchanged).error()});
  reply.round_trip_ms = *exchanged;
  co_return reply;
}

asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_status_on(
    ProbeSockets& sockets, asio::ip::address_v4 address, std::uint16_t port, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after) {
  using Result = records::Result<DatagramReply, DiscoveryError>;
  StatusReplyParts parts;
  const Take gather = [&parts](std::string_view datagram) { return parts.add(datagram); };
  auto exchanged = co_await exchange_until(sockets, address, port, std::string(gamespy_status_request()), timeout,
                                           resend_after, gather);
  if (exchanged) co_return DatagramReply{*parts.whole(), *exchanged};
  if (exchanged.error().kind != DiscoveryError::Kind::Timeout) co_return Result(records::Err{exchanged.error()});
  // Still short of a part at the bound: the parts that came are read when
  // they name the game port, and are no answer otherwise.
  for (std::string& text : parts.partial()) {
    if (names_game_port(text)) co_return DatagramReply{std::move(text), whole_milliseconds(timeout)};
  }
  co_return Result(records::Err{exchanged.error()});
}

asio::awaitable<records::Result<GetStatusReply, DiscoveryError>> query_getstatus_on(
    ProbeSockets& sockets, asio::ip::address_v4 address, std::uint16_t port, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after) {
  using Result = records::Result<GetStatusReply, DiscoveryError>;
  auto exchanged =
      co_await exchange_datagram_on(sockets, address, port, std::string(getstatus_request()), timeout, resend_after);
  if (!exchanged) co_return Result(records::Err{std::move(exchanged).error()});
  auto parsed = parse_status_response(exchanged->bytes);
  if (!parsed) co_return Result(records::Err{DiscoveryError::malformed(std::move(parsed).error())});
  co_return GetStatusReply{std::move(*parsed), exchanged->round_trip_ms};
}

}  // namespace

asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_datagram(
    asio::ip::address_v4 address, std::uint16_t port, std::string request, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after) {
  ProbeSockets sockets(co_await asio::this_coro::executor);
  co_return co_await exchange_datagram_on(sockets, address, port, std::move(request), timeout, resend_after);
}

asio::awaitable<records::Result<DatagramReply, DiscoveryError>> exchange_status(asio::ip::address_v4 address,
                                                                                std::uint16_t port,
                                                                                std::chrono::nanoseconds timeout,
                                                                                std::chrono::nanoseconds resend_after) {
  ProbeSockets sockets(co_await asio::this_coro::executor);
  co_return co_await exchange_status_on(sockets, address, port, timeout, resend_after);
}

asio::awaitable<records::Result<GetStatusReply, DiscoveryError>> query_getstatus(
    asio::ip::address_v4 address, std::uint16_t port, std::chrono::nanoseconds timeout,
    std::chrono::nanoseconds resend_after) {
  ProbeSockets sockets(co_await asio::this_coro::executor);
  co_return co_await query_getstatus_on(sockets, address, port, timeout, resend_after);
}

asio::awaitable<records::Result<ReplyMap, DiscoveryError>> get_status(asio::ip::address_v4 address, std::uint16_t port,
                                                                      std::chrono::nanoseconds timeout) {
  using Result = records::Result<ReplyMap, DiscoveryError>;
  auto reply = co_await query_getstatus(address, port, timeout);
  if (!reply) co_return Result(records::Err{std::move(reply).error()});
  co_return std::move(reply->response.serverinfo);
}

asio::awaitable<QueryOutcome> query_server_status(records::ServerEndpoint endpoint, std::chrono::nanoseconds timeout,
                                                  std::chrono::nanoseconds resend_after,
                                                  std::shared_ptr<SocketStore> store) {
  QueryOutcome outcome;
  outcome.endpoint = endpoint;
  const auto address = to_asio(endpoint.address);
  // One socket (two with a resend) carries both exchanges.
  ProbeSockets sockets(co_await asio::this_coro::executor, std::move(store));

  auto status = co_await exchange_status_on(sockets, address, endpoint.query_port, timeout, resend_after);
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

  auto getstatus = co_await query_getstatus_on(sockets, address, *game_port, timeout, resend_after);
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
