#include "host/http/error.hpp"

namespace host::http {

std::string_view message(HttpError error) {
  switch (error) {
    case HttpError::Setup: return "the HTTP request could not be set up";
    case HttpError::Address: return "the address is not an http or https address";
    case HttpError::Connect: return "the server could not be reached";
    case HttpError::Tls: return "the secure connection failed";
    case HttpError::Timeout: return "the server took too long to answer";
    case HttpError::Status: return "the server answered with an error status";
    case HttpError::TooLarge: return "the answer is larger than allowed";
    case HttpError::RedirectRefused: return "a redirect led to an address that is not http or https";
    case HttpError::TooManyRedirects: return "the server redirected too many times";
    case HttpError::Cancelled: return "the transfer was cancelled";
    case HttpError::Transport: return "the transfer failed";
  }
  return "the transfer failed";
}

std::string HttpFailure::text() const {
  std::string out(message(error));
  if (error == HttpError::Status) return out + " (" + std::to_string(status) + ")";
  if (error == HttpError::TooLarge) return out + " (" + std::to_string(bytes) + " bytes)";
  if (!detail.empty()) out += " (" + detail + ")";
  return out;
}

}  // namespace host::http
