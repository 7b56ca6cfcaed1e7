// Running one asynchronous step under a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace core::discovery {

using Clock = std::chrono::steady_clock;

// Completion as a tuple (error first): asynchronous steps never throw.
inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// An operating-system error in the standard system category, so that it
// compares with std::errc conditions (Asio's own system category does not).
inline std::error_code os_error(std::error_code error) {
  if (error.category() == asio::error::get_system_category()) return {error.value(), std::system_category()};
  return error;
}

// The step's own result, or nothing when the deadline passed first (the step
// is then cancelled). Steps complete with `asio::as_tuple`, so they never
// throw.
template <class T>
asio::awaitable<std::optional<T>> before(Clock::time_point deadline, asio::awaitable<T> step) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto result = co_await (std::move(step) || timer.async_wait(use_tuple));
  if (result.index() == 0) co_return std::get<0>(std::move(result));
  co_return std::nullopt;
}

// Which of the sockets has a datagram (or an error) to read first (0 or 1),
// or nothing when `deadline` passes before either. The waits race in a
// parallel group directly, with no coroutine of their own; the losers are
// cancelled, and a datagram stays in its socket for a later wait or the
// receive. Both the server queries and the remote console wait so.
asio::awaitable<std::optional<std::size_t>> readable_before(asio::ip::udp::socket& socket, Clock::time_point deadline);
asio::awaitable<std::optional<std::size_t>> readable_before(asio::ip::udp::socket& first, asio::ip::udp::socket& second,
                                                            Clock::time_point deadline);

}  // namespace core::discovery
