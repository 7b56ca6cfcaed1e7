/*
 * Carries one connection from the first connect to its end, as a coroutine that reports only to
 * the log. run_connection takes a descriptor from connect_socket, wraps it in an asio socket, and
 * performs the handshake and the activity request under a Deadline. It then offers itself to
 * Presence and, if adopted, reads frames and answers pings until the stop signal fires or the peer
 * leaves. The socket, the deadline's flags and the timer are used without locks, so all handlers
 * must run on one strand.
 */
#include "app/presence/connection.hpp"

#include <unistd.h>
#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <random>
#include <tuple>

#include "app/logs/event.hpp"
#include "app/presence/socket.hpp"

namespace app::presence {

namespace json = records::json;

namespace {

std::string io_text(const std::error_code& error) {
  if (error == asio::error::eof) return "the chat app closed the connection";
  return error.message();
}

const json::Value* event_of(const json::Value& body) { return body.find("evt"); }

// A missing "evt", or one that is not a string, counts as a different event rather than as an
// error.
bool event_is(const json::Value& body, std::string_view name) {
  const json::Value* event = event_of(body);
  return event != nullptr && event->is_string() && event->as_string() == name;
}

std::string refusal(const json::Value& body) { return "Discord refused: " + compact_text(body); }

// Cancels the socket's work when the limit passes while it is armed;
// `expired` says whether it did.
class Deadline {
 public:
  // The handler holds its own references to the socket and the flags, because it may run after
  // this object is gone.
  Deadline(const std::shared_ptr<Socket>& socket, std::chrono::milliseconds limit)
      : timer_(socket->get_executor()), flags_(std::make_shared<Flags>()) {
    timer_.expires_after(limit);
    timer_.async_wait([socket, flags = flags_](const std::error_code& error) {
      if (error || !flags->armed) return;
      flags->expired = true;
      // Cancelling makes the pending read or write finish with an error, which resumes the waiting
      // coroutine. That error looks like any other, so the caller has to ask expired() to
      // recognise a timeout.
      std::error_code ignored;
      std::ignore = socket->cancel(ignored);
    });
  }
  ~Deadline() {  // NOLINT(bugprone-exception-escape): a timer's cancel sets no error, never throws
    // Cancelling the timer cannot call back a handler that is already queued with success;
    // clearing `armed` makes such a handler do nothing.
    flags_->armed = false;
    timer_.cancel();
  }
  bool expired() const { return flags_->expired; }

 private:
  struct Flags {
    bool armed = true;
    bool expired = false;
  };
  asio::steady_timer timer_;
  std::shared_ptr<Flags> flags_;
};

asio::awaitable<records::Result<void, std::string>> pong(Socket& socket, const json::Value& payload) {
  co_return co_await write_frame(socket, static_cast<std::uint32_t>(Opcode::Pong), payload);
}

enum class Step { ReadOn, Done };

// Reads frames until `answered` says the exchange is done; pings are
// answered, other opcodes and "ERROR" events refuse.
template <class Answered>
asio::awaitable<records::Result<void, std::string>> read_until(Socket& socket, Answered answered) {
  // The loop has no time limit of its own; during the exchange the caller's Deadline ends it by
  // cancelling the read.
  for (;;) {
    auto frame = co_await read_frame(socket);
    if (!frame) co_return records::Err{frame.error()};
    if (frame->opcode == static_cast<std::uint32_t>(Opcode::Ping)) {
      if (auto sent = co_await pong(socket, frame->body); !sent) co_return sent;
      continue;
    }
    // A Close frame also lands here, so its body becomes the text of the refusal.
    if (frame->opcode != static_cast<std::uint32_t>(Opcode::Frame) || event_is(frame->body, "ERROR")) {
      co_return records::Err{refusal(frame->body)};
    }
    // A frame that is neither an error nor the awaited answer is dropped, and reading goes on.
    if (answered(frame->body)) co_return records::Result<void, std::string>{};
  }
}

// Takes over `fd` in either case: on success the Socket closes it when destroyed, on failure it is
// closed here and `error` is set.
std::shared_ptr<Socket> open_socket(const asio::any_io_executor& executor, int fd, std::string& error) {
  auto socket = std::make_shared<Socket>(executor);
  std::error_code assigned;
  if (socket->assign(asio::local::stream_protocol(), fd, assigned)) {
    ::close(fd);
    error = assigned.message();
    return nullptr;
  }
  return socket;
}

}  // namespace

asio::awaitable<records::Result<void, std::string>> write_frame(Socket& socket, std::uint32_t opcode,
                                                                const json::Value& body) {
  // The encoded bytes live in the coroutine's frame, so the buffer stays valid while the write is
  // suspended. If encoding fails, nothing has been sent.
  auto bytes = encode_frame(opcode, body);
  if (!bytes) co_return records::Err{bytes.error()};
  std::error_code error;
  // Stream sockets send with MSG_NOSIGNAL: a peer that went away is an
  // error here, never a signal that ends the program.
  const std::size_t written =
      co_await asio::async_write(socket, asio::buffer(*bytes), asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return records::Err{io_text(error)};
  if (written != bytes->size()) co_return records::Err{std::string("the chat app took no more bytes")};
  co_return records::Result<void, std::string>{};
}

asio::awaitable<records::Result<Frame, std::string>> read_frame(Socket& socket) {
  std::array<std::uint8_t, frame_header_size> head{};
  std::error_code error;
  co_await asio::async_read(socket, asio::buffer(head), asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return records::Err{io_text(error)};
  auto header = read_frame_header(head);
  if (!header) co_return records::Err{header.error()};
  // read_frame_header has already refused lengths above max_reply_body, so the peer's number
  // cannot make this allocation larger than 65536 bytes.
  std::string body(header->length, '\0');
  if (!body.empty()) {
    co_await asio::async_read(socket, asio::buffer(body), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return records::Err{io_text(error)};
  }
  auto value = read_frame_body(body);
  if (!value) co_return records::Err{value.error()};
  co_return Frame{header->opcode, std::move(*value)};
}

asio::awaitable<records::Result<void, std::string>> handshake_and_set_activity(Socket& socket, const PresenceJob& job,
                                                                               const ConnectionSettings& settings) {
  if (auto sent = co_await write_frame(socket, static_cast<std::uint32_t>(Opcode::Handshake),
                                       handshake_body(settings.client_id));
      !sent) {
    co_return sent;
  }
  // The activity request is held back until "READY" arrives; an "ERROR" event in its place ends
  // the exchange with the refusal text.
  auto ready = co_await read_until(socket, [](const json::Value& body) { return event_is(body, "READY"); });
  if (!ready) co_return ready;
  if (auto sent = co_await write_frame(socket, static_cast<std::uint32_t>(Opcode::Frame),
                                       activity_request(job, settings.pid, settings.nonce));
      !sent) {
    co_return sent;
  }
  const std::string& nonce = settings.nonce;
  // Only the reply that echoes our nonce completes the exchange, so an unrelated event is not
  // mistaken for the answer. The captured reference stays good because `settings` outlives this
  // awaited call.
  co_return co_await read_until(socket, [&nonce](const json::Value& body) {
    const json::Value* echoed = body.find("nonce");
    return echoed != nullptr && echoed->is_string() && echoed->as_string() == nonce;
  });
}

// Both arguments are taken by value: the task is started detached, so they must live in the
// coroutine's own frame.
asio::awaitable<void> run_connection(ConnectionSettings settings, PresenceJob job) {
  const auto executor = co_await asio::this_coro::executor;
  const auto connect_started = std::chrono::steady_clock::now();
  auto fd = connect_socket(settings.paths);
  // connect_socket does not suspend, so the elapsed time is checked once it has returned. A
  // descriptor that came too late is still a plain int without an owner and must be closed by
  // hand.
  if (std::chrono::steady_clock::now() - connect_started > settings.connect_limit) {
    if (fd) ::close(*fd);
    logs::warn(log_target, "Discord did not accept the connection in time");
    co_return;
  }
  if (!fd) {
    logs::debug(log_target, "Discord is not listening", {{"error", fd.error().text}});
    co_return;
  }
  std::string open_error;
  auto socket = open_socket(executor, *fd, open_error);
  if (!socket) {
    logs::debug(log_target, "Discord is not listening", {{"error", open_error}});
    co_return;
  }

  {
    // The enclosing block ends the deadline before adoption; otherwise the timer would cut off the
    // long-lived connection after activity_limit.
    Deadline deadline(socket, settings.activity_limit);
    auto set = co_await handshake_and_set_activity(*socket, job, settings);
    // Asked before `set`, because a timeout also shows up there as an error and would be logged as
    // a refusal.
    if (deadline.expired()) {
      logs::warn(log_target, "Discord did not answer the activity in time");
      co_return;
    }
    if (!set) {
      logs::warn(log_target, "Discord refused the activity", {{"error", set.error()}});
      co_return;
    }
  }

  auto signal = std::make_shared<StopSignal>();
  // Without a state, or when adopt declines, the coroutine ends without a log line and lets go of
  // its socket.
  if (!settings.presence || !settings.presence->adopt(job.generation, StopSender(signal))) co_return;
  // The cancel is posted to the connection's executor, so it never touches the socket alongside a
  // running read, whichever thread sends the stop. The captured pointer keeps the socket alive
  // until then.
  signal->on_stop([socket, executor] {
    asio::post(executor, [socket] {
      std::error_code ignored;
      std::ignore = socket->cancel(ignored);
    });
  });

  std::minstd_rand coin(std::random_device{}());
  for (;;) {
    // A cancel reaches only operations already pending, so a stop that came between two reads has
    // to be noticed here.
    if (signal->fired()) co_return;
    auto frame = co_await read_frame(*socket);
    // Both ready: neither is favoured.
    if (signal->fired() && (!frame || (coin() & 1) == 0)) co_return;
    if (!frame) break;
    if (frame->opcode == static_cast<std::uint32_t>(Opcode::Frame)) continue;
    if (frame->opcode == static_cast<std::uint32_t>(Opcode::Ping)) {
      // A pong that cannot be sent falls through to the `break`, like a Close or an unexpected
      // opcode.
      if (auto sent = co_await pong(*socket, frame->body); sent) continue;
    }
    break;
  }
  logs::info(log_target, "Discord closed the status connection");
}

bool chat_app_listening(const std::vector<std::string>& paths) {
  auto fd = connect_socket(paths);
  if (fd) {
    ::close(*fd);
    return true;
  }
  return fd.error().busy();
}

}  // namespace app::presence
