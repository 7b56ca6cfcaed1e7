// Serving the embedded interface to the windows: from a request path to the
// response, with no side effects, so that the shell's scheme handler only
// copies the result into its response.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_origin.hpp"
#include "config/asset_store.hpp"
#include "config/content_security_policy.hpp"

namespace config {

struct AssetResponse {
  int status = 200;
  // "Content-Type", "Access-Control-Allow-Origin" and, for pages,
  // "Content-Security-Policy"; the failed response has no content type.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // bytes as decoded; pages as UTF-8 text

  // The value of a header, or empty.
  std::string_view header(std::string_view name) const;
};

// Answers a request for `url`: either a full address under app_origin or the
// path after it ("/app.js?x#y"). Tries the requested name, then name + ".html",
// then name + "/index.html", then "index.html"; when none is present, status
// 500 with "asset not found: <name>". Pages carry `policy` with the store's
// hashes for that page.
AssetResponse serve_asset(const AssetStore& store, const ContentSecurityPolicy& policy, std::string_view url);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace config
