// The failures of an HTTP exchange, as values: the kind, whose text is its
// message, and beside it what the kind carries (the status, a byte count,
// the transport's own words).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::http {

enum class HttpError {
  Setup,             // the client or the request could not be built
  Address,           // the address is not an http or https address
  Connect,           // the server could not be reached
  Tls,               // the secure connection failed or its certificate was not trusted
  Timeout,           // the connection, a silence or the whole request took too long
  Status,            // the answer's status was not a success
  TooLarge,          // the body is larger than the request allows
  RedirectRefused,   // a redirect led to an address other than http or https
  TooManyRedirects,  // more redirects than the request allows
  Cancelled,         // the caller stopped the transfer
  Transport,         // any other failure to send or to receive
};

std::string_view message(HttpError error);

// The reason phrase the IANA status registry gives a status ("Not Found" for
// 404); empty for a status without one.
std::string_view reason_phrase(long status);

struct HttpFailure {
  HttpError error = HttpError::Transport;
  long status = 0;          // Status: the answer's status
  std::uint64_t bytes = 0;  // TooLarge: the declared length, or the bytes received with the piece that crossed the cap
  std::string detail;       // the transport's own words, when it gave any

  // The message, then the status or the detail: "the server answered with an
  // error status (404)", "the transfer failed (Recv failure: ...)".
  std::string text() const;
};

}  // namespace host::http
