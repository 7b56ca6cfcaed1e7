// Trovanex lists: the text file in which a game server names the packages
// its players need (an alias, the MD5 digest and the download address of
// each), its reader, the file name a package gets from its address, the
// HTTP client for lists and packages and which failed download is worth
// another attempt.
//
// The list format, line by line (trimmed of white space; "//" and "#" start
// a comment line):
//
//   map {
//   alias "Dockside at night"
//   md5 "5F1D7A0C9E3B2A4D6C8E0F1A2B3C4D5E"
//   url "http://packages.example/mohaa/dockside_night.pk3"
//   }
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/content/url.hpp"
#include "core/install/archive_error.hpp"
#include "host/http/client.hpp"
#include "records/json/json.hpp"
#include "records/result.hpp"

namespace core::content::trovanex {

using Md5 = std::array<std::uint8_t, 16>;

struct TrovanexEntry {
  std::string alias;
  Md5 md5{};
  std::string url;  // exactly as written between the quotes

  friend bool operator==(const TrovanexEntry&, const TrovanexEntry&) = default;
};

// Written where a join answer shows the list; the digest as its 16 bytes.
constexpr auto json_shape(records::json::Of<TrovanexEntry>) {
  using records::json::field;
  return records::json::record<TrovanexEntry>("TrovanexEntry", field("alias", &TrovanexEntry::alias),
                                              field("md5", &TrovanexEntry::md5), field("url", &TrovanexEntry::url));
}

struct TrovanexError {
  enum class Kind : std::uint8_t {
    Syntax,  // line
    Unclosed,
    MissingField,     // field, line
    InvalidMd5,       // value: the trimmed text
    RequiresHttpUrl,  // value: the address as given
    Request,          // request: the HTTP client's failure
    HttpStatus,       // status
    Md5Mismatch,      // expected, received
    Archive,          // archive
    StageWrite,       // path, io
    InspectLocal,     // path, io
  };
  Kind kind = Kind::Syntax;
  std::uint64_t line = 0;
  std::string field;
  std::string value;
  std::optional<host::http::HttpFailure> request;
  std::uint16_t status = 0;
  Md5 expected{};
  Md5 received{};
  std::optional<install::ArchiveError> archive;
  std::filesystem::path path;
  std::error_code io;

  // "invalid Trovanex syntax at line 3", "unclosed Trovanex map block", ...
  std::string text() const;
};

// The user agent of every content request.
inline constexpr std::string_view user_agent = "Quillmar/0.1 (MOHAA content resolver)";

records::Result<std::vector<TrovanexEntry>, TrovanexError> parse_list(std::string_view text);
records::Result<Md5, TrovanexError> parse_md5(std::string_view text);
std::string fmt_md5_hex(const Md5& digest);
records::Result<Url, TrovanexError> require_http_url(std::string_view text);
// The address a list or package is requested from: `text` parsed as
// `require_http_url` does and serialised, so that a space or another
// character an address may not hold goes out percent-encoded, never raw.
records::Result<std::string, TrovanexError> request_address(std::string_view text);
// The last segment of the parsed, percent-encoded path, checked by the
// package file-name rule.
records::Result<std::string, TrovanexError> entry_file_name(const TrovanexEntry& entry);
// A new client for lists and packages; `ca_file` is the `tls.ca_file` setting.
records::Result<host::http::Client, TrovanexError> http_client(std::chrono::milliseconds timeout,
                                                               std::string ca_file = {});
bool is_retryable(const TrovanexError& error);

}  // namespace core::content::trovanex
