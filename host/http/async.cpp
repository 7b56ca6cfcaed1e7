#include "host/http/async.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

namespace host::http {
namespace {

// Runs `work` on `blocking`, then hands its result to the awaiting coroutine
// on the coroutine's own executor (kept from running out of work meanwhile).
template <class T, class Work>
asio::awaitable<T> run_on(asio::any_io_executor blocking, Work work) {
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

}  // namespace

asio::awaitable<records::Result<Response, HttpFailure>> fetch_on(asio::any_io_executor blocking, Client client,
                                                                 Request request, Receiver receiver) {
  // The frame keeps the client, request and receiver while the transfer runs.
  co_return co_await run_on<records::Result<Response, HttpFailure>>(
      std::move(blocking), [&] { return client.fetch(request, receiver); });
}

asio::awaitable<records::Result<TextResponse, HttpFailure>> fetch_text_on(asio::any_io_executor blocking,
                                                                          Client client, Request request) {
  co_return co_await run_on<records::Result<TextResponse, HttpFailure>>(
      std::move(blocking), [&] { return client.fetch_text(request); });
}

}  // namespace host::http
