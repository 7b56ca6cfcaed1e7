/*
 * Fetches a server list over TCP, starting a new Attempt with a new socket for each try. An
 * attempt connects, reads the greeting, answers its challenge, collects the reply up to its marker
 * or the end of the stream, and decodes it. Its network steps run under a deadline, and failures
 * come back as DiscoveryError values, whose kind decides whether fetch_master_list tries again.
 * When a name look-up fails, a second look-up of a witness name can help tell a missing network
 * from a missing name.
 */
#include "core/discovery/master_client.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "core/discovery/deadline.hpp"
#include "core/discovery/master_protocol.hpp"
#include "core/discovery/model.hpp"
#include "host/network_presence.hpp"

namespace core::discovery {

namespace {

using tcp = asio::ip::tcp;
using Endpoints = records::Result<std::vector<records::ServerEndpoint>, DiscoveryError>;
using ResolveChannel =
    asio::experimental::concurrent_channel<void(std::error_code, std::error_code, tcp::resolver::results_type)>;

constexpr std::size_t greeting_buffer_size = 256;
constexpr std::size_t reply_read_size = 8192;

// Name resolution runs on the resolver's own thread and cannot be cancelled
// once it has started; it runs detached and hands its answer over a channel,
// so the connect step's limit holds even when the resolver hangs.
asio::awaitable<std::optional<std::tuple<std::error_code, tcp::resolver::results_type>>> resolve_before(
    Clock::time_point deadline, std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  // Shared ownership lets the detached look-up finish after the waiter has given up. The capacity
  // of one lets it leave its answer even when nobody is receiving at that moment.
  auto channel = std::make_shared<ResolveChannel>(executor, 1);
  asio::co_spawn(
      executor,
      [channel, host = std::move(host), port]() -> asio::awaitable<void> {
        tcp::resolver resolver(co_await asio::this_coro::executor);
        auto [error, results] = co_await resolver.async_resolve(host, std::to_string(port), use_tuple);
        // The first error code is the channel's own and stays clear; the look-up's error travels
        // beside it as data.
        channel->try_send(std::error_code{}, error, std::move(results));
      },
      asio::detached);
  auto received = co_await before(deadline, channel->async_receive(use_tuple));
  // After a timeout, a late answer finds the channel closed and is dropped.
  channel->close();
  if (!received) co_return std::nullopt;
  auto [channel_error, error, results] = std::move(*received);
  if (channel_error) co_return std::nullopt;
  co_return std::tuple{error, std::move(results)};
}

// One connection and one exchange with the master; run() is meant to be called once per object,
// since the socket and the end time are set at construction.
class Attempt {
 public:
  explicit Attempt(const MasterConfig& config, tcp::socket socket)
      : config_(config), socket_(std::move(socket)), attempt_end_(Clock::now() + config.attempt_deadline) {}

  asio::awaitable<Endpoints> run() {
    if (auto failure = co_await connect()) co_return records::Err{*failure};

    std::array<char, greeting_buffer_size> greeting{};
    auto read = co_await before(step_deadline(), socket_.async_read_some(asio::buffer(greeting), use_tuple));
    if (!read) co_return records::Err{DiscoveryError::timeout()};
    auto [read_error, greeting_size] = *read;
    // An end of stream here gets its own kind because it is retried, while a greeting that arrives
    // but cannot be parsed is not.
    if (read_error == asio::error::eof) co_return records::Err{DiscoveryError::closed_before_greeting()};
    if (read_error) co_return records::Err{DiscoveryError::network(os_error(read_error))};

    auto challenge = parse_secure_challenge(std::string_view(greeting.data(), greeting_size));
    if (!challenge) co_return records::Err{DiscoveryError::malformed(challenge.error())};
    auto request = encode_validation(master_game_name(config_.game), config_.key, *challenge);
    if (!request) co_return records::Err{DiscoveryError::invalid_validation(request.error())};

    // The request string lives in this coroutine's frame, which keeps the buffer valid until the
    // whole write has finished or been cancelled.
    auto written = co_await before(step_deadline(), asio::async_write(socket_, asio::buffer(*request), use_tuple));
    if (!written) co_return records::Err{DiscoveryError::timeout()};
    if (auto [write_error, count] = *written; write_error) {
      co_return records::Err{DiscoveryError::network(os_error(write_error))};
    }

    std::string reply;
    std::vector<char> chunk(reply_read_size);
    std::size_t unchecked = 0;  // the first record boundary not yet searched for the marker
    for (;;) {
      auto part = co_await before(step_deadline(), socket_.async_read_some(asio::buffer(chunk), use_tuple));
      if (!part) co_return records::Err{DiscoveryError::timeout()};
      auto [part_error, size] = *part;
      // The end of the stream is not an error in itself: the decoding below decides whether what
      // arrived is complete.
      if (part_error == asio::error::eof) break;
      if (part_error) co_return records::Err{DiscoveryError::network(os_error(part_error))};
      reply.append(chunk.data(), size);
      // Checked after appending, so the string can pass the limit by at most one chunk before the
      // attempt fails.
      if (reply.size() > master_response_limit) co_return records::Err{DiscoveryError::response_too_large()};
      // The master's own message ends at its marker wherever that falls.
      if (starts_as_master_message(reply)) {
        // Text does not keep to six-byte records, so the marker is searched at every offset, and
        // from the start, because it may straddle two chunks.
        if (reply.find(master_final_marker) != std::string::npos) break;
        continue;
      }
      if (find_final_marker(reply, unchecked)) break;
      // Every boundary whose marker would already lie wholly in the reply is checked.
      if (reply.size() >= master_final_marker.size()) {
        // Moves to the first boundary where the marker did not yet fit. If the size less the
        // marker's length is 20, offsets 0, 6, 12 and 18 were searched and 20 / 6 * 6 + 6 gives
        // 24. The condition above keeps the unsigned subtraction from wrapping.
        unchecked = (reply.size() - master_final_marker.size()) / 6 * 6 + 6;
      }
    }

    // Must come before the list decoding, which would read the master's text as address records or
    // reject its length.
    if (auto message = read_master_message(reply)) {
      co_return records::Err{DiscoveryError::refused(std::move(message->words), message->key_refused)};
    }
    auto endpoints = decode_master_list(reply);
    if (!endpoints) co_return records::Err{DiscoveryError::malformed(endpoints.error())};
    co_return std::move(*endpoints);
  }

 private:
  // With the default limits, a step begun 50 seconds into an attempt gets the remaining 10
  // seconds, not 15.
  Clock::time_point step_deadline() const { return std::min(Clock::now() + config_.step_timeout, attempt_end_); }

  // Resolution and every connection try count against one step limit.
  asio::awaitable<std::optional<DiscoveryError>> connect() {
    const auto deadline = step_deadline();
    std::error_code resolve_error;
    std::vector<tcp::endpoint> endpoints;
    // This look-up is a plain call, so the deadline cannot interrupt it.
    if (config_.lookup) {
      MasterLookup answer = config_.lookup(config_.host, config_.port);
      resolve_error = answer.error;
      endpoints = std::move(answer.endpoints);
    } else {
      auto resolved = co_await resolve_before(deadline, config_.host, config_.port);
      // The witness look-up has its own limit on top of the one just used up. Its outcome also
      // affects retrying: the offline error is a network failure and is retried, a timeout is not.
      if (!resolved) {
        // A resolver that answers nothing for the master may answer nothing at all.
        if (!co_await witness_resolves()) co_return DiscoveryError::network_offline(asio::error::timed_out);
        co_return DiscoveryError::timeout();
      }
      auto& [error, results] = *resolved;
      resolve_error = error;
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    if (resolve_error) {
      const std::error_code io = os_error(resolve_error);
      // The error alone, or the interfaces, may already show that there is no network. Only a name
      // not found goes on to the witness; other failures are reported as ordinary network errors.
      if (lookup_failed_offline(resolve_error, config_.network_present)) co_return DiscoveryError::network_offline(io);
      if (lookup_found_no_name(resolve_error) && !co_await witness_resolves())
        co_return DiscoveryError::network_offline(io);
      co_return DiscoveryError::network(io);
    }
    // A look-up can succeed without giving an address; this is reported as a host not found.
    if (endpoints.empty()) co_return DiscoveryError::network(asio::error::host_not_found);

    // The addresses are tried in order until one connects, all within what the look-up left of the
    // deadline.
    auto connected = co_await before(deadline, asio::async_connect(socket_, endpoints, use_tuple));
    if (!connected) co_return DiscoveryError::timeout();
    if (auto& [connect_error, endpoint] = *connected; connect_error) {
      co_return DiscoveryError::network(os_error(connect_error));
    }
    co_return std::nullopt;
  }

  // Whether the witness name resolves to an address within its own limit;
  // true without a witness, so that the interfaces alone decide.
  asio::awaitable<bool> witness_resolves() {
    if (config_.witness_host.empty()) co_return true;
    if (config_.lookup) {
      const MasterLookup answer = config_.lookup(config_.witness_host, config_.port);
      co_return !answer.error && !answer.endpoints.empty();
    }
    // The port only fills in the resolved endpoints; no connection is made to the witness.
    auto resolved = co_await resolve_before(Clock::now() + config_.witness_timeout, config_.witness_host, 443);
    if (!resolved) co_return false;
    auto& [error, results] = *resolved;
    co_return !error && !results.empty();
  }

  // A reference, so the configuration must outlive the attempt; fetch_master_list keeps it in its
  // own coroutine frame.
  const MasterConfig& config_;
  tcp::socket socket_;
  Clock::time_point attempt_end_;
};

}  // namespace

bool lookup_failed_offline(std::error_code error, const std::function<bool()>& network_present) {
  // EAI_AGAIN: no name server answered.
  if (error == asio::error::host_not_found_try_again) return true;
  // EAI_SYSTEM carries the system's own reason.
  const std::error_condition c = os_error(error).default_error_condition();
  // System error numbers that map to a portable condition are decided here for good: a refused
  // connection, say, gives false. Resolver errors keep their own category and go on to the name
  // checks.
  if (c.category() == std::generic_category()) {
    return c == std::errc::network_unreachable || c == std::errc::host_unreachable || c == std::errc::network_down ||
           c == std::errc::no_such_device;
  }
  // EAI_NONAME also comes back when the machine has no address to ask from.
  if (error == asio::error::host_not_found || error == asio::error::no_data) {
    return network_present ? !network_present() : !host::has_outside_network_interface();
  }
  return false;
}

bool lookup_found_no_name(std::error_code error) {
  return error == asio::error::host_not_found || error == asio::error::no_data;
}

// Timeouts, malformed replies, oversized replies and refusals end the fetch at once. Offline
// failures have the Network kind, so they are retried too.
bool master_failure_is_retryable(const DiscoveryError& error) {
  return error.kind == DiscoveryError::Kind::Network || error.kind == DiscoveryError::Kind::ClosedBeforeGreeting;
}

// Takes the configuration by value because the coroutine, and the attempts that refer to it, run
// on after the caller's expression ends.
asio::awaitable<Endpoints> fetch_master_list(MasterConfig config) {
  for (std::size_t attempt = 0;; ++attempt) {
    // Each pass gets a fresh socket and a full attempt limit; time spent waiting between attempts
    // does not count against it.
    Attempt one(config, tcp::socket(co_await asio::this_coro::executor));
    auto result = co_await one.run();
    if (result) co_return result;
    const bool retryable = master_failure_is_retryable(result.error());
    // A false answer ends the loop with this attempt's error.
    if (!co_await core::retry::wait_before_retry(config.retry_delays, attempt, retryable)) co_return result;
  }
}

}  // namespace core::discovery
