/*
 * Races read-readiness waits on one or two UDP sockets against a timer and gives the index of the
 * socket that became ready, or nothing when the timer wins.
 */
#include "core/discovery/deadline.hpp"

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>

namespace core::discovery {

asio::awaitable<std::optional<std::size_t>> readable_before(asio::ip::udp::socket& socket, Clock::time_point deadline) {
  asio::steady_timer timer(socket.get_executor(), deadline);
  // The order array holds group positions in the sequence they finished: 0 is the socket, 1 the
  // timer. The await resumes only once the cancelled loser has finished too, so the timer outlives
  // its own wait.
  auto [order, wait_error, timer_error] =
      co_await asio::experimental::make_parallel_group(
          socket.async_wait(asio::socket_base::wait_read, asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] != 0) co_return std::nullopt;
  co_return std::size_t{0};
}

asio::awaitable<std::optional<std::size_t>> readable_before(asio::ip::udp::socket& first, asio::ip::udp::socket& second,
                                                            Clock::time_point deadline) {
  asio::steady_timer timer(first.get_executor(), deadline);
  auto [order, first_error, second_error, timer_error] =
      co_await asio::experimental::make_parallel_group(
          first.async_wait(asio::socket_base::wait_read, asio::experimental::deferred),
          second.async_wait(asio::socket_base::wait_read, asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // The timer is third in this group, so 2 means the deadline; 0 and 1 already match the argument
  // order.
  if (order[0] == 2) co_return std::nullopt;
  co_return order[0];
}

}  // namespace core::discovery
