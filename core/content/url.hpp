// Web addresses as browsers read them (the URL Standard's parser), for the
// two schemes the content services use: http and https. Package names are
// taken from the parsed, percent-encoded path, so the parser must agree with
// a browser byte for byte on what it gives.
//
// A host written with letters outside ASCII (an internationalised name) is
// refused rather than turned into its "xn--" form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace core::content {

enum class UrlError : std::uint8_t {
  NoScheme,      // no "scheme:" at the start
  NotHttp,       // a scheme other than http or https
  Credentials,   // "@" with nothing after it
  EmptyHost,     // no host
  InvalidHost,   // a forbidden character, a bad IPv4 or IPv6 address
  NonAsciiHost,  // an internationalised host name
  InvalidPort,   // not digits, or above 65535
};

std::string_view message(UrlError error);

struct Url {
  std::string scheme;  // "http" or "https"
  std::string username;
  std::string password;
  std::string host;                     // serialised: lower-case name, dotted IPv4, or "[...]" IPv6
  std::optional<std::uint16_t> port;    // none: the scheme's default
  std::string path;                     // starts with "/", percent-encoded
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The whole address in its serialised form.
  std::string href() const;
  // What a request is sent to: the serialised form without the fragment,
  // which never leaves the client. Whatever the path or query held that may
  // not stand in an address (a space, say) is percent-encoded in it.
  std::string request_address() const;
};

// Parses an absolute address; only http and https parse.
records::Result<Url, UrlError> parse_http_url(std::string_view text);

// Resolves `text` against `base` as a browser resolves a link on the base's
// page: an absolute address stands alone, "//host/..." takes the base's
// scheme, "/path" its host, "?query" and "#fragment" its path, and any other
// text is a path beside the base's last segment. Only http and https come
// out.
records::Result<Url, UrlError> resolve_http_url(const Url& base, std::string_view text);

// http becomes https (its default port 443 is then dropped); other schemes
// stay.
void switch_to_https(Url& url);

// The pairs as an application/x-www-form-urlencoded query: "name=value"
// joined by "&", spaces as "+", every byte but letters, digits and "*-._"
// percent-encoded (bytes that are not UTF-8 stand for U+FFFD).
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace core::content
