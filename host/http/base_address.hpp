// The base address of an outside service, from its `hosts.*` setting: a host
// name (meaning https://host), or a base address http(s)://host[:port].
#pragma once

#include <string>
#include <string_view>

#include "records/result.hpp"

namespace host::http {

enum class BaseAddressError {
  Empty,     // the setting is empty
  Scheme,    // a scheme other than http or https
  UserInfo,  // a user name or password before the host
  Path,      // a path, query or fragment after the host
  Host,      // not a host name, an IPv4 address or a bracketed IPv6 address
  Port,      // a port that is not a number from 1 to 65535
};

std::string_view message(BaseAddressError error);

// "example.org" gives "https://example.org"; "http://127.0.0.1:8080" gives
// itself. Scheme and host come out in lower case, the port without leading
// zeros, and one trailing "/" is dropped. Callers append paths that start
// with "/".
records::Result<std::string, BaseAddressError> base_address(std::string_view setting);

}  // namespace host::http
