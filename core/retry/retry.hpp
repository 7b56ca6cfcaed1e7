// The step of the network retry routine: whether another attempt may start,
// after the pause that the caller's schedule gives for it.
//
//   std::size_t attempt = 0;
//   for (;;) {
//     auto result = co_await request();
//     if (result) return result;
//     if (!co_await core::retry::wait_before_retry(schedule, attempt, retryable(result.error())))
//       return result;
//     ++attempt;
//   }
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>

#include <asio/awaitable.hpp>

namespace core::retry {

using Delay = std::chrono::milliseconds;

// A fixed list of pauses, one per retry: at most one attempt more than it
// has entries. The delays are exact: nothing is added to them.
using RetrySchedule = std::span<const Delay>;

inline constexpr std::array<Delay, 2> master_list_schedule{Delay{1000}, Delay{3000}};
inline constexpr std::array<Delay, 3> content_download_schedule{Delay{1000}, Delay{3000}, Delay{10000}};

// Takes one pause: true once it has passed, false when the wait was
// cancelled. The runtime's steady timer is `timer_pause`; tests hand in a
// fake that passes no real time.
using Pause = std::function<asio::awaitable<bool>(Delay)>;

// Waits `delay` on a steady timer of the awaiting coroutine's executor. A
// cancelled wait (the awaiting operation's cancellation slot emitted, or the
// operation abandoned) ends at once with false.
asio::awaitable<bool> timer_pause(Delay delay);

// Gives false at once when `attempt` (the retries made so far, from 0) is at
// or beyond the schedule's end or the failure is not retryable; otherwise
// takes the schedule's pause at `attempt` and gives whether it passed (true:
// make another attempt). Keeps no state and logs nothing.
asio::awaitable<bool> wait_before_retry(RetrySchedule schedule, std::size_t attempt, bool retryable);
asio::awaitable<bool> wait_before_retry(RetrySchedule schedule, std::size_t attempt, bool retryable,
                                        const Pause& pause);

}  // namespace core::retry
