// Blocking work awaited from a coroutine: `work` runs on the given executor
// (the command runtime's blocking pool) while the awaiting coroutine is
// suspended; the coroutine resumes on its own executor with the result.
//
//   bool running = co_await host::run_blocking<bool>(runtime.blocking(), [] { return check(); });
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

namespace host {

template <class T, class Work>
asio::awaitable<T> run_blocking(asio::any_io_executor blocking, Work work) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [](auto handler, asio::any_io_executor blocking, Work work) {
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
