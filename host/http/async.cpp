/*
 * Each coroutine takes its arguments by value and gives run_blocking a lambda that refers to them,
 * so they have to live in the coroutine's frame until the blocking call ends; the result, answer
 * or failure, is passed on unchanged.
 */
#include "host/http/async.hpp"

#include <utility>

#include "host/run_blocking.hpp"

namespace host::http {

asio::awaitable<records::Result<Response, HttpFailure>> fetch_on(asio::any_io_executor blocking, Client client,
                                                                 Request request, Receiver receiver) {
  // The frame keeps the client, request and receiver while the transfer runs.
  co_return co_await host::run_blocking<records::Result<Response, HttpFailure>>(
      std::move(blocking), [&] { return client.fetch(request, receiver); });
}

asio::awaitable<records::Result<TextResponse, HttpFailure>> fetch_text_on(asio::any_io_executor blocking, Client client,
                                                                          Request request) {
  // No receiver is taken here: fetch_text builds its own around the body it collects.
  co_return co_await host::run_blocking<records::Result<TextResponse, HttpFailure>>(
      std::move(blocking), [&] { return client.fetch_text(request); });
}

}  // namespace host::http
