/*
 * Reads a Trovanex list into entries and holds the rules that the download and the local scan
 * share. parse_list goes line by line with at most one open block, and the first error ends it
 * without returning the entries read so far. Digests are decoded when their block closes, but
 * addresses stay plain text until entry_file_name or request_address parses them. Failures travel
 * as TrovanexError, where the kind tells which other fields carry meaning.
 */
#include "core/content/trovanex/trovanex.hpp"

#include "core/content/quoted.hpp"
#include "core/install/package_rules.hpp"
#include "core/mapindex/map_key.hpp"
#include "host/display_path.hpp"
#include "host/temporary.hpp"

namespace core::content::trovanex {
namespace {

using Kind = TrovanexError::Kind;

TrovanexError error_of(Kind kind) {
  TrovanexError error;
  error.kind = kind;
  return error;
}

TrovanexError syntax(std::uint64_t line) {
  auto error = error_of(Kind::Syntax);
  error.line = line;
  return error;
}

TrovanexError missing(std::string field, std::uint64_t line) {
  auto error = error_of(Kind::MissingField);
  error.field = std::move(field);
  error.line = line;
  return error;
}

TrovanexError requires_http(std::string_view url) {
  auto error = error_of(Kind::RequiresHttpUrl);
  error.value = std::string(url);
  return error;
}

// The byte offset and length of the first white-space character, if any.
std::optional<std::pair<std::size_t, std::size_t>> first_white_space(std::string_view text) {
  // Decodes UTF-8 by hand, taking the length from the lead byte. The bytes C2 A0 give (0x02 << 6)
  // | 0x20 = 0xA0, the no-break space, with length 2.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is treated as a single byte, so the loop below
    // cannot read past the view.
    if (i + length > text.size()) length = 1;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // The length goes back too, so that the caller can step over a white-space character of
    // several bytes as a whole.
    if (mapindex::is_white_space(cp)) return std::pair{i, length};
    i += length;
  }
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional tells a field that was never given from one given as an empty string; only the first
// is a missing field.
struct OpenBlock {
  std::optional<std::string> alias, md5, url;
};

}  // namespace

std::string TrovanexError::text() const {
  switch (kind) {
    case Kind::Syntax: return "invalid Trovanex syntax at line " + std::to_string(line);
    case Kind::Unclosed: return "unclosed Trovanex map block";
    case Kind::MissingField: return "missing Trovanex field \"" + field + "\" near line " + std::to_string(line);
    case Kind::InvalidMd5: return "invalid Trovanex MD5 " + quoted_text(value);
    case Kind::RequiresHttpUrl: return "Trovanex requires an HTTP(S) URL: " + value;
    case Kind::Request: return "Trovanex HTTP request failed";
    case Kind::HttpStatus: return "Trovanex download returned HTTP " + std::to_string(status);
    case Kind::Md5Mismatch:
      return "Trovanex MD5 mismatch: expected " + fmt_md5_hex(expected) + ", received " + fmt_md5_hex(received);
    case Kind::Archive: return archive ? archive->text() : "archive error";
    case Kind::StageWrite: return host::failure_at("could not write staged Trovanex archive", path, io);
    case Kind::InspectLocal: return "could not inspect local Trovanex package " + host::display_path(path);
  }
  return "Trovanex error";
}

records::Result<Md5, TrovanexError> parse_md5(std::string_view text) {
  const std::string_view trimmed = mapindex::trim_white_space(text);
  Md5 digest{};
  // The length test comes first and guards the indexing below, which reaches 2 * 15 + 1 = 31.
  bool valid = trimmed.size() == 32;
  for (std::size_t i = 0; valid && i < 16; ++i) {
    const int high = hex_digit(trimmed[2 * i]);
    const int low = hex_digit(trimmed[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    // Two digits make one byte: "5F" gives 5 * 16 + 15 = 95.
    if (valid) digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (!valid) {
    auto error = error_of(Kind::InvalidMd5);
    error.value = std::string(trimmed);
    return records::Err{std::move(error)};
  }
  return digest;
}

std::string fmt_md5_hex(const Md5& digest) {
  // Digits come out in lower case, so a digest that a list writes in upper case looks different in
  // messages.
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : digest) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

records::Result<std::vector<TrovanexEntry>, TrovanexError> parse_list(std::string_view text) {
  std::vector<TrovanexEntry> entries;
  std::optional<OpenBlock> block;
  // Counts from 1 and includes blank and comment lines, because it is raised before they are
  // skipped; errors thus give the line an editor would show.
  std::uint64_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A last line without a line break is still read; start then moves to the end and stops the
    // loop.
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    line = mapindex::trim_white_space(line);
    if (line.empty() || line.starts_with("//") || line.starts_with("#")) continue;
    // Fields are judged only here, so they may stand in any order within a block. The checks run
    // alias, md5, digest form, url: a block with a bad digest and no url reports the digest. A
    // missing field is reported with the line of the closing brace.
    if (line == "}") {
      if (!block) return records::Err{syntax(number)};
      if (!block->alias) return records::Err{missing("alias", number)};
      if (!block->md5) return records::Err{missing("md5", number)};
      auto digest = parse_md5(*block->md5);
      if (!digest) return records::Err{digest.error()};
      if (!block->url) return records::Err{missing("url", number)};
      // The strings are moved out of the block, which is reset right after and not read again.
      entries.push_back(TrovanexEntry{std::move(*block->alias), *digest, std::move(*block->url)});
      block.reset();
      continue;
    }
    // The opening line must match exactly. "map  {" with two spaces falls through to the field
    // rules and ends as a syntax error.
    if (line == "map {") {
      // Blocks do not nest.
      if (block) return records::Err{syntax(number)};
      block.emplace();
      continue;
    }
    if (!block) return records::Err{syntax(number)};
    const auto space = first_white_space(line);
    if (!space) return records::Err{syntax(number)};
    const std::string_view key = line.substr(0, space->first);
    const std::string_view rest = mapindex::trim_white_space(line.substr(space->first + space->second));
    // The size test keeps a lone quote from serving as both the opening and the closing one. Only
    // the outer quotes are stripped and there are no escapes, so a quote inside the value stays in
    // it.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return records::Err{syntax(number)};
    std::string value(rest.substr(1, rest.size() - 2));
    // A repeated key overwrites the earlier value. An unknown key is ignored, but its line must
    // still have the quoted form.
    if (key == "alias")
      block->alias = std::move(value);
    else if (key == "md5")
      block->md5 = std::move(value);
    else if (key == "url")
      block->url = std::move(value);
  }
  if (block) return records::Err{error_of(Kind::Unclosed)};
  return entries;
}

records::Result<Url, TrovanexError> require_http_url(std::string_view text) {
  auto url = parse_http_url(text);
  // The parser's own reason is dropped; the error carries just the address as given.
  if (!url) return records::Err{requires_http(text)};
  return std::move(*url);
}

records::Result<std::string, TrovanexError> request_address(std::string_view text) {
  auto url = require_http_url(text);
  if (!url) return records::Err{url.error()};
  return url->request_address();
}

records::Result<std::string, TrovanexError> entry_file_name(const TrovanexEntry& entry) {
  auto url = require_http_url(entry.url);
  if (!url) return records::Err{url.error()};
  // The parsed path holds no query or fragment, so "/mohaa/a.pk3?v=1" gives "a.pk3". A path ending
  // in a slash gives an empty name, which is refused as an unusable address.
  const auto slash = url->path.rfind('/');
  std::string name = url->path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return records::Err{requires_http(entry.url)};
  if (auto checked = install::check_package_file_name(name); !checked) {
    auto error = error_of(Kind::Archive);
    error.archive = checked.error();
    return records::Err{std::move(error)};
  }
  return name;
}

records::Result<host::http::Client, TrovanexError> http_client(std::chrono::milliseconds timeout, std::string ca_file) {
  auto client = host::http::Client::with_deadline(std::string(user_agent), std::move(ca_file), timeout);
  if (!client) {
    auto error = error_of(Kind::Request);
    error.request = client.error();
    return records::Err{std::move(error)};
  }
  return std::move(*client);
}

bool is_retryable(const TrovanexError& error) {
  switch (error.kind) {
    // Timeouts, "too early", "too many requests" and server errors may pass with time. 501 is left
    // out because a server that does not implement the request will answer the same again.
    case Kind::HttpStatus:
      return error.status == 408 || error.status == 425 || error.status == 429 ||
             (error.status >= 500 && error.status <= 599 && error.status != 501);
    // An error without the client's details counts as worth another attempt.
    case Kind::Request:
      // A request that cannot be built, or a package past the size bound,
      // fails the same way again.
      return !error.request || (error.request->error != host::http::HttpError::Setup &&
                                error.request->error != host::http::HttpError::Address &&
                                error.request->error != host::http::HttpError::TooLarge);
    // Covers digest mismatches, archive and file errors and everything wrong with the list itself.
    default: return false;
  }
}

}  // namespace core::content::trovanex
