/*
 * Turns HTTP failures and status codes into English text. Both lookup functions return views of
 * string literals, so their results stay valid for the whole run and nobody frees them.
 * HttpFailure::text starts from the sentence for its kind and adds, in parentheses, the figure or
 * detail that goes with it.
 */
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
  // Reached only by a value outside the enumeration, such as one made by a cast. The switch has no
  // default, so a compiler that warns about unhandled enumerators can point to a kind added
  // without a sentence.
  return "the transfer failed";
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // An unlisted status, 418 for example, gives an empty view, so callers must be ready to print
    // the number alone.
    default: return {};
  }
}

std::string HttpFailure::text() const {
  std::string out(message(error));
  // This case and the next return at once, so a detail that is also set stays out of the text.
  // TooLarge with bytes at 2048 reads "the answer is larger than allowed (2048 bytes)".
  if (error == HttpError::Status) return out + " (" + std::to_string(status) + ")";
  if (error == HttpError::TooLarge) return out + " (" + std::to_string(bytes) + " bytes)";
  if (!detail.empty()) out += " (" + detail + ")";
  return out;
}

}  // namespace host::http
