// Runs blocking work (a transfer, a file write, a hash) on the given
// executor, the command runtime's blocking pool, while the awaiting
// coroutine is suspended; the coroutine resumes on its own executor (kept
// from running out of work meanwhile) with the work's result.
//
//   auto bytes = co_await host::run_blocking<std::string>(runtime.blocking(), [&] { return read(); });
//
// The work may refer to the coroutine's frame: the frame lives until the
// result is handed back. It must do so, by capturing references only (or
// be a std::function built beforehand): a closure that owns what it
// captures (a string, a shared pointer, a secret) is refused at compile
// time. GCC 12 destroys a temporary closure written inside a co_await
// expression twice, and a closure that owns its captures then frees them
// twice ("double free"); a closure of references has nothing to free.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <type_traits>
#include <utility>

namespace host {

template <class Work>
struct is_std_function : std::false_type {};
template <class R, class... A>
struct is_std_function<std::function<R(A...)>> : std::true_type {};

template <class T, class Work>
asio::awaitable<T> run_blocking(asio::any_io_executor blocking, Work work) {
  static_assert(std::is_trivially_destructible_v<Work> || is_std_function<Work>::value,
                "run_blocking's work captures references only (see the note at the top of run_blocking.hpp)");
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [](auto handler, const asio::any_io_executor& blocking, Work work) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(blocking, [handler = std::move(handler), work = std::move(work), home = std::move(home)]() mutable {
          T result = work();
          asio::post(home, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(blocking), std::move(work));
}

}  // namespace host
