/*
 * Decides whether a failed request gets another attempt and takes the pause before it, either
 * through the caller's Pause or on a real timer.
 */
#include "core/retry/retry.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace core::retry {

asio::awaitable<bool> timer_pause(Delay delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  // as_tuple delivers a cancelled wait as an error value; otherwise it would be thrown.
  const auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return !error;
}

asio::awaitable<bool> wait_before_retry(RetrySchedule schedule, std::size_t attempt, bool retryable,
                                        const Pause& pause) {
  // The bound is tested before indexing: with two entries, attempts 0 and 1 pause, and attempt 2
  // gives false.
  if (attempt >= schedule.size() || !retryable) co_return false;
  co_return co_await pause(schedule[attempt]);
}

asio::awaitable<bool> wait_before_retry(RetrySchedule schedule, std::size_t attempt, bool retryable) {
  if (attempt >= schedule.size() || !retryable) co_return false;
  co_return co_await timer_pause(schedule[attempt]);
}

}  // namespace core::retry
