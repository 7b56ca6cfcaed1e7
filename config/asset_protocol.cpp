/*
 * Maps a requested address to a stored file and builds the whole response for it. The address is
 * cut down to a decoded name, the name is expanded into candidate keys, and the first key the
 * store can read supplies the body. Content type and policy follow from that key and its bytes,
 * not from what was asked for. Text that came from percent escapes and the bodies of pages both
 * pass through the same UTF-8 repair.
 */
#include "config/asset_protocol.hpp"

#include <array>
#include <optional>

namespace config {

// Names are compared exactly, including case. The view points into this response and must not
// outlive it.
std::string_view AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    // A stray continuation byte or a byte that can't start a sequence is replaced alone, and
    // decoding resumes at the next one.
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    // The longest valid prefix of the sequence; an incomplete one is
    // replaced by a single U+FFFD.
    std::size_t n = 1;
    while (n < length && i + n < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + n]);
      const unsigned char lo = n == 1 ? low : 0x80;
      const unsigned char hi = n == 1 ? high : 0xBF;
      if (c < lo || c > hi) break;
      ++n;
    }
    if (n == length) {
      out.append(bytes.substr(i, n));
    } else {
      out += replacement;
    }
    // Skips only the bytes that were accepted, so the byte that broke the sequence is read again
    // as a new start: E2 82 41 gives one U+FFFD and then "A".
    i += n;
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is: "a%20b" becomes "a b", while "100%" is
// unchanged. The repair runs on the finished string because one character may span several
// escapes, as in "%C3%A9".
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return utf8_lossy(out);
}

// The requested name: the path after the origin, without query, fragment,
// one trailing "/" and one leading "/", percent-decoded; "index.html" for
// the bare origin.
std::string requested_name(std::string_view url) {
  if (url.starts_with(app_origin)) url.remove_prefix(app_origin.size());
  // Cutting before decoding keeps an escaped "%3F" or "%23" as part of the name instead of
  // starting a query or fragment.
  if (const auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.ends_with('/')) url.remove_suffix(1);
  std::string path = percent_decode(url);
  // A lone "/" also ends here, since it was removed as the trailing slash.
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

// "/" followed by the name's components joined by "/" ("\" separates too).
std::string asset_key(std::string_view name) {
  std::string key = "/";
  for (char c : name) key += c == '\\' ? '/' : c;
  return key;
}

std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Looks at the leading bytes only; the length test in `at` makes a short or empty body match
// nothing.
std::optional<std::string_view> type_by_signature(std::string_view b) {
  auto at = [&](std::size_t offset, std::string_view sig) {
    return b.size() >= offset + sig.size() && b.substr(offset, sig.size()) == sig;
  };
  if (at(0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (at(0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
  // RIFF files share their first four bytes, so the format name at offset 8 tells images from
  // sound.
  if (at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
  if (at(0, "RIFF") && at(8, "WAVE")) return "audio/wav";
  // The explicit length is needed because the signature starts with a zero byte, which would
  // otherwise end the string at once.
  if (at(0, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (at(0, "wOFF")) return "font/woff";
  if (at(0, "wOF2")) return "font/woff2";
  if (at(0, "OggS")) return "audio/ogg";
  if (at(0, "ID3")) return "audio/mpeg";
  return std::nullopt;
}

// Case matters here, and an unknown or empty extension counts as a page.
std::string_view type_by_extension(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> types{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "text/html";
}

}  // namespace

AssetResponse serve_asset(const AssetStore& store, const ContentSecurityPolicy& policy, std::string_view url) {
  const std::string name = requested_name(url);
  // For "/about?x" the keys are "/about", "/about.html", "/about/index.html" and "/index.html", in
  // that order.
  const std::string candidates[] = {asset_key(name), asset_key(name + ".html"), asset_key(name + "/index.html"),
                                    "/index.html"};
  AssetResponse response;
  for (const std::string& key : candidates) {
    auto bytes = store.read_asset(key);
    // A file that does not decode is passed over just like an absent one.
    if (!bytes) continue;
    response.body.assign(bytes->begin(), bytes->end());
    const bool page = key.ends_with(".html");
    // The type follows the file that is served: a name that fell back to
    // the main page is a page, whatever its own extension says.
    std::string_view type;
    if (auto sniffed = type_by_signature(response.body)) {
      type = *sniffed;
    } else {
      type = type_by_extension(extension(key));
    }
    response.headers.emplace_back("Content-Type", std::string(type));
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
    if (page) {
      // Only pages are repaired as text; the bytes of other files go out unchanged.
      response.body = utf8_lossy(response.body);
      // The hashes are looked up by the key served, so a request that fell back to the main page
      // gets the main page's policy.
      const auto hashes = store.policy_hashes_for(key);
      response.headers.emplace_back("Content-Security-Policy", policy.with_hashes(hashes).text());
    }
    return response;
  }
  // Reached only when "/index.html" could not be read either.
  response.status = 500;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
  response.body = "asset not found: " + name;
  return response;
}

}  // namespace config
