// The coroutine form of a transfer: the blocking exchange runs on the given
// executor (the command runtime's blocking pool) while the awaiting
// coroutine is suspended; it resumes on its own executor with the result.
// The receiver's callbacks run on the blocking pool's thread.
//
//   auto text = co_await host::http::fetch_text_on(runtime.blocking(), client, std::move(request));
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "host/http/client.hpp"

namespace host::http {

asio::awaitable<records::Result<Response, HttpFailure>> fetch_on(asio::any_io_executor blocking, Client client,
                                                                 Request request, Receiver receiver);

asio::awaitable<records::Result<TextResponse, HttpFailure>> fetch_text_on(asio::any_io_executor blocking, Client client,
                                                                          Request request);

}  // namespace host::http
