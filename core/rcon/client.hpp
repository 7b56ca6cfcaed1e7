// The RCON client of one administered server: every console line is one
// exchange on a fresh UDP socket connected to the server's game port;
// exchanges with one server run one at a time in arrival order, each
// starting at least 500 ms after the previous one ended; the end of a reply
// is found by 300 ms of silence, since the protocol marks none. A read
// that is safe to repeat goes once more, from a second socket, when a second
// has passed without an answer (a server drops what passes its allowance
// for one address without a word); only the first socket to answer is read.
//
// The client keeps no socket between exchanges. Its only state is when the
// last exchange ended. Nothing here logs: replies may hold anything.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "core/rcon/command.hpp"
#include "core/rcon/reply.hpp"
#include "core/rcon/secret.hpp"
#include "records/result.hpp"

namespace core::rcon {

// The longest reply text (UTF-8 bytes) an exchange keeps.
inline constexpr std::size_t reply_limit = 65536;

// The times of an exchange; tests scale them down.
struct Timing {
  std::chrono::nanoseconds pacing = std::chrono::milliseconds(500);  // from one exchange's end to the next start
  std::chrono::nanoseconds quiet = std::chrono::milliseconds(300);   // silence that ends a reply
  std::chrono::nanoseconds cap_after = std::chrono::seconds(5);      // after the first wait: the reply is cut
  std::chrono::nanoseconds short_wait = std::chrono::seconds(3);     // first packet, most commands
  std::chrono::nanoseconds long_wait = std::chrono::seconds(20);     // map change, restart, raw line
  std::chrono::nanoseconds resend_after = std::chrono::seconds(1);   // a silent read goes once more
};

struct RconError {
  enum class Kind : std::uint8_t { NoAnswer, Network, Reply, TooLong };
  Kind kind = Kind::NoAnswer;
  std::error_code io;                          // Network
  ReplyError reply = ReplyError::BadPassword;  // Reply
  bool resent = false;                         // NoAnswer: the request went twice
  // "the server did not answer", "network request failed", the reply
  // error's text, "the server's reply was longer than 65536 bytes".
  std::string text() const;
};

// A fair lock for coroutines: waiters get it in arrival order. A waiter
// whose coroutine is cancelled or dropped leaves the queue (or hands a lock
// it was just given on to the next).
class PacingLock {
 public:
  class Hold {
   public:
    explicit Hold(PacingLock* lock) : lock_(lock) {}
    Hold(Hold&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold() {
      if (lock_ != nullptr) lock_->release();
    }

   private:
    PacingLock* lock_;
  };

  // The lock, or none when the caller was cancelled while waiting.
  asio::awaitable<std::optional<Hold>> acquire();

 private:
  struct Waiter;
  void release();
  void abandon(const std::shared_ptr<Waiter>& waiter);

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

class RconClient {
 public:
  struct Options {
    Timing timing;
    // Told the request buffer's whole allocation once it has been wiped;
    // only tests set it.
    std::function<void(std::string_view storage)> wiped;
  };

  // No input or output; the password has passed `check_password`.
  RconClient(Secret password, asio::ip::udp::endpoint address);
  RconClient(Secret password, asio::ip::udp::endpoint address, Options options);
  RconClient(const RconClient&) = delete;
  RconClient& operator=(const RconClient&) = delete;

  const asio::ip::udp::endpoint& address() const { return address_; }

  // Sends the command's lines one exchange each, in order, and answers
  // their console texts joined; the first failed exchange ends the call.
  asio::awaitable<records::Result<std::string, RconError>> execute(RconCommand command);
  // "status", read by `parse_status`.
  asio::awaitable<records::Result<RconStatus, RconError>> status();

 private:
  asio::awaitable<records::Result<std::string, RconError>> exchange(std::string_view line,
                                                                    std::chrono::nanoseconds first_wait,
                                                                    bool repeatable);

  const Secret password_;
  const asio::ip::udp::endpoint address_;
  const Options options_;
  PacingLock pacing_;
  // Inside `pacing_`: when the previous exchange ended.
  std::optional<std::chrono::steady_clock::time_point> last_exchange_end_;
};

}  // namespace core::rcon
