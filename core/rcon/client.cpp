/*
 * Sends console lines to a game server over UDP and gathers each reply until silence, a time cap
 * or an error ends it. execute splits a command into lines and runs one exchange per line; an
 * exchange first takes the pacing lock, then sleeps out the gap since the previous one, sends, and
 * reads. The lock also guards the recorded end time, so that field may be touched only while it is
 * held. Cancellation comes back as a result, not an exception, so it is tested after the waits.
 * The client must outlive its running coroutines, which use its members throughout.
 */
#include "core/rcon/client.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/discovery/deadline.hpp"

namespace core::rcon {

namespace {

using Clock = std::chrono::steady_clock;
using core::discovery::before;
using core::discovery::os_error;
using core::discovery::readable_before;
using core::discovery::use_tuple;
using Reply = records::Result<std::string, RconError>;

// The largest UDP datagram over IPv4.
constexpr std::size_t receive_buffer_size = 65535;

// Can be a separate coroutine because awaitables that await one another share a single
// cancellation state.
asio::awaitable<bool> cancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

RconError network(std::error_code error) { return RconError{RconError::Kind::Network, os_error(error), {}}; }
RconError no_answer(bool resent = false) { return RconError{RconError::Kind::NoAnswer, {}, {}, resent}; }

// A UDP socket on an ephemeral port, connected to the server so that only
// its datagrams are received; reads never wait (readiness is awaited).
asio::ip::udp::socket open_connected(const asio::any_io_executor& executor, const asio::ip::udp::endpoint& server,
                                     std::error_code& error) {
  asio::ip::udp::socket socket(executor);
  // Each step leaves its outcome in `error` (the caller's answer); the first
  // failure ends the chain.
  [[maybe_unused]] const bool failed = socket.open(asio::ip::udp::v4(), error) ||
                                       socket.bind(asio::ip::udp::endpoint(asio::ip::udp::v4(), 0), error) ||
                                       socket.non_blocking(true, error) || socket.connect(server, error);
  return socket;
}

RconError too_long() { return RconError{RconError::Kind::TooLong, {}, {}}; }
RconError refused_by(ReplyError reply) { return RconError{RconError::Kind::Reply, {}, reply}; }

}  // namespace

std::string RconError::text() const {
  switch (kind) {
    case Kind::NoAnswer: return "the server did not answer";
    case Kind::Network: return "network request failed";
    case Kind::Reply: return std::string(message(reply));
    case Kind::TooLong: return "the server's reply was longer than " + std::to_string(reply_limit) + " bytes";
  }
  return "the server did not answer";
}

// ------------------------------------------------------------------ pacing lock

struct PacingLock::Waiter {
  // Room for one message lets release signal a waiter that has queued but not yet started to
  // receive; without it that wake-up would be lost.
  explicit Waiter(const asio::any_io_executor& executor) : wake(executor, 1) {}
  asio::experimental::concurrent_channel<void(std::error_code, bool)> wake;
  bool granted = false;  // inside the lock's mutex
};

asio::awaitable<std::optional<PacingLock::Hold>> PacingLock::acquire() {
  // A cancelled caller is told by the result, not by an exception.
  co_await asio::this_coro::throw_if_cancelled(false);
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (!held_) {
      held_ = true;
      co_return Hold(this);
    }
    waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    queue_.push_back(waiter);
  }
  // A frame dropped while it waits leaves the queue on its way out.
  struct Leave {
    PacingLock* lock;
    std::shared_ptr<Waiter> waiter;
    bool done = false;
    ~Leave() {
      if (!done) lock->abandon(waiter);
    }
  } leave{this, waiter};
  while (true) {
    // The outcome is ignored because a cancelled receive also ends here. The granted flag, read
    // under the mutex, decides, and it is looked at before cancellation so that a lock already
    // handed over is not forgotten.
    co_await waiter->wake.async_receive(use_tuple);
    {
      std::lock_guard lock(mutex_);
      if (waiter->granted) {
        leave.done = true;
        co_return Hold(this);
      }
    }
    // Returning runs Leave, which removes the waiter from the queue, or passes the lock on if
    // release granted it after the check above.
    if (co_await cancelled()) co_return std::nullopt;
  }
}

void PacingLock::release() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  // held_ stays true while the lock changes hands, so a newcomer calling acquire at this moment
  // still queues behind the others and cannot overtake the chosen waiter.
  auto next = std::move(queue_.front());
  queue_.pop_front();
  next->granted = true;
  next->wake.try_send(std::error_code{}, true);
}

void PacingLock::abandon(const std::shared_ptr<Waiter>& waiter) {
  bool pass_on = false;
  {
    std::lock_guard lock(mutex_);
    if (waiter->granted) {
      pass_on = true;
    } else {
      queue_.erase(std::remove(queue_.begin(), queue_.end(), waiter), queue_.end());
    }
  }
  // A granted waiter has already left the queue, so its lock must be passed on or every later
  // caller would wait forever. release takes the same non-recursive mutex, hence the call outside
  // the block above.
  if (pass_on) release();
}

// ------------------------------------------------------------------ client

RconClient::RconClient(Secret password, asio::ip::udp::endpoint address)
    : RconClient(std::move(password), std::move(address), Options{}) {}

RconClient::RconClient(Secret password, asio::ip::udp::endpoint address, Options options)
    : password_(std::move(password)), address_(std::move(address)), options_(std::move(options)) {}

asio::awaitable<records::Result<std::string, RconError>> RconClient::execute(RconCommand command) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto wait = first_wait(command) == FirstWait::LongWait ? options_.timing.long_wait : options_.timing.short_wait;
  const bool repeatable = safe_to_repeat(command);
  std::string output;
  // All lines share the wait and the repeat rule of their command. If the second of three lines
  // fails, the first has already taken effect on the wire, its text is dropped and the third is
  // not sent.
  for (const std::string& line : lines(command)) {
    auto reply = co_await exchange(line, wait, repeatable);
    if (!reply) co_return Reply(records::Err{reply.error()});
    output += *reply;
  }
  co_return output;
}

asio::awaitable<records::Result<RconStatus, RconError>> RconClient::status() {
  auto text = co_await execute(command::Status{});
  if (!text) co_return records::Result<RconStatus, RconError>(records::Err{text.error()});
  co_return parse_status(*text);
}

asio::awaitable<records::Result<std::string, RconError>> RconClient::exchange(std::string_view line,
                                                                              std::chrono::nanoseconds first_wait,
                                                                              bool repeatable) {
  co_await asio::this_coro::throw_if_cancelled(false);
  auto hold = co_await pacing_.acquire();
  if (!hold) co_return Reply(records::Err{no_answer()});
  const auto executor = co_await asio::this_coro::executor;
  // Inside the lock from here; an abandoned exchange records no end.
  bool finished = false;
  struct RecordEnd {
    RconClient* client;
    // Held by reference so that the destructor sees the value at the moment of leaving, not the
    // one at construction.
    const bool& finished;
    ~RecordEnd() {
      if (finished) client->last_exchange_end_ = Clock::now();
    }
  };

  // The first exchange has no earlier end and starts at once. With 500 ms pacing, a call made 200
  // ms after the last end sleeps for the other 300 ms.
  if (last_exchange_end_) {
    const auto start_at = *last_exchange_end_ + options_.timing.pacing;
    if (start_at > Clock::now()) {
      asio::steady_timer timer(executor, start_at);
      co_await timer.async_wait(use_tuple);
      if (co_await cancelled()) co_return Reply(records::Err{no_answer()});
    }
  }
  // Declared after the sleep: from here every end of the exchange counts,
  // and the destructor runs before `hold` releases the lock.
  RecordEnd record{this, finished};
  finished = true;

  std::error_code error;
  auto first = open_connected(executor, address_, error);
  if (error) co_return Reply(records::Err{network(error)});

  // The request lives in one buffer, wiped on every path out of here.
  struct Request {
    Secret bytes;
    const std::function<void(std::string_view)>& wiped;
    ~Request() {
      bytes.wipe();
      if (wiped) wiped(bytes.storage());
    }
  };
  Request request{Secret(), options_.wiped};
  {
    std::string built;
    // The fixed parts are four FF bytes, the 02 byte, "rcon " and the separating space: 4 + 1 + 5
    // + 1 = 11. Reserving the full size keeps the appends from reallocating and leaving an unwiped
    // copy of the password in freed memory.
    built.reserve(11 + password_.size() + line.size());
    built.append("\xFF\xFF\xFF\xFF\x02rcon ");
    built.append(password_.view());
    built.push_back(' ');
    built.append(line);
    request.bytes = Secret(std::move(built));
  }
  const auto send = [&request](asio::ip::udp::socket& socket, std::error_code& failed) {
    socket.send(asio::buffer(request.bytes.view().data(), request.bytes.size()), 0, failed);
  };
  send(first, error);
  if (error) co_return Reply(records::Err{network(error)});

  auto buffer = std::make_unique<char[]>(receive_buffer_size);
  std::string text;
  bool answered = false;
  const auto sent_at = Clock::now();
  const auto first_deadline = sent_at + first_wait;
  // With the default times a short command must be answered within 3 s and its reply is cut at 8
  // s; a long one has 20 s and 25 s. A resend is planned only if it falls before the first
  // deadline.
  const auto cap = first_deadline + options_.timing.cap_after;
  const auto resend_at = sent_at + options_.timing.resend_after;
  bool may_resend = repeatable && resend_at < first_deadline;
  // The resend goes from a socket of its own: the two requests are the same
  // bytes, so only the socket tells which one a reply answers, and a reply
  // is read from the first socket that gave console text, never from both.
  std::optional<asio::ip::udp::socket> second;
  asio::ip::udp::socket* source = nullptr;
  auto deadline = first_deadline;
  while (true) {
    const auto until = may_resend ? std::min(resend_at, deadline) : deadline;
    std::optional<std::size_t> ready;
    if (source != nullptr) {
      ready = co_await readable_before(*source, until);
    } else if (second) {
      ready = co_await readable_before(first, *second, until);
    } else {
      ready = co_await readable_before(first, until);
    }
    // Tested before ready, because a cancelled wait would otherwise look like a timeout and could
    // trigger a resend or end the reply early.
    if (co_await cancelled()) {
      finished = false;
      co_return Reply(records::Err{no_answer()});
    }
    if (!ready) {
      // With no resend pending, a timeout means either that nothing came at all or that the reply
      // has gone quiet; answered tells them apart after the loop.
      if (!may_resend) break;
      may_resend = false;
      second.emplace(open_connected(executor, address_, error));
      if (!error) send(*second, error);
      if (error) co_return Reply(records::Err{network(error)});
      // The deadline is left alone: after a resend at 1 s, a short command has 2 s left for either
      // socket to answer.
      continue;
    }
    auto& socket = source != nullptr ? *source : (*ready == 0 ? first : *second);
    const std::size_t length = socket.receive(asio::buffer(buffer.get(), receive_buffer_size), 0, error);
    // Readiness is no promise that a datagram can still be read, so an empty read goes back to
    // waiting with the same deadline.
    if (error == asio::error::would_block || error == asio::error::try_again) {
      error.clear();
      continue;
    }
    if (error) co_return Reply(records::Err{network(error)});
    auto console = console_text(std::string_view(buffer.get(), length));
    // A datagram that is not console text neither selects its socket nor extends the deadline.
    if (!console) continue;
    source = &socket;
    may_resend = false;
    text += *console;
    if (text.size() > reply_limit) co_return Reply(records::Err{too_long()});
    answered = true;
    // Each packet restarts the quiet period, but not beyond the cap: with an 8 s cap, a packet at
    // 7.9 s gives 8.0 s rather than 8.2 s. Text collected by then is returned as it stands.
    deadline = std::min(Clock::now() + options_.timing.quiet, cap);
  }
  if (!answered) co_return Reply(records::Err{no_answer(second.has_value())});
  // Runs on the joined text once the reply has ended, so a refusal is recognised even when it came
  // in several packets.
  if (auto refused = refusal(text)) {
    co_return Reply(records::Err{refused_by(*refused)});
  }
  co_return text;
}

}  // namespace core::rcon
