// The moh-db client: the HTTP client every moh-db request goes through
// (user agent, one whole-request time-out, the retry delays), the paged map
// search and its wire records, the conversion of a search record into an
// installable candidate, the ranking of one wanted map's candidates, the
// errors of every moh-db request and the form in which a failed look-up is
// reported.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/content/url.hpp"
#include "core/install/archive_error.hpp"
#include "core/retry/cancel_signal.hpp"
#include "core/retry/retry.hpp"
#include "host/http/client.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/json/json.hpp"
#include "records/result.hpp"

namespace core::content::mohdb {

using records::CatalogueCandidate;
using records::CatalogueLookupError;
using records::CatalogueResolution;
using records::WantedMap;

inline constexpr std::string_view user_agent = "Quillmar/0.1 (MOHAA content resolver)";
inline constexpr std::string_view search_path = "/api/external/v1/maps";
// Records asked for per page; pages asked for per search, at most.
inline constexpr std::uint64_t page_size = 100;
inline constexpr std::uint64_t max_pages = 20;
// A search page larger than this is malformed.
inline constexpr std::uint64_t max_page_bytes = 16 * 1024 * 1024;

struct MohdbError {
  enum class Kind : std::uint8_t {
    ConfigureClient,  // cause
    Timeout,
    Network,     // cause
    HttpStatus,  // status
    Malformed,   // detail: the decoder's or client's words
    NotAnImage,
    ImageTooLarge,
    Archive,  // archive
    SizeOverflow,
    SizeMismatch,     // got, published
    StageWrite,       // path, io
    DownloadAddress,  // url, url_error: a published address that is not one to fetch
  };
  Kind kind = Kind::Network;
  std::optional<host::http::HttpFailure> cause;
  std::uint16_t status = 0;
  std::string detail;
  std::optional<install::ArchiveError> archive;
  std::uint64_t got = 0;
  std::uint64_t published = 0;
  std::filesystem::path path;
  std::error_code io;
  std::string url;
  std::optional<UrlError> url_error;

  // "moh-db returned HTTP 404 Not Found", "malformed moh-db response", ...
  std::string text() const;
  // The client's own one-line words on the failure beneath (empty if none).
  std::string description() const;
};

// The standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);

struct MohdbClient {
  host::http::Client http;
  std::string base;  // the API's base address, without a trailing "/"
  std::array<retry::Delay, 3> retry_delays{retry::Delay{1000}, retry::Delay{3000}, retry::Delay{10000}};
  // The pause between attempts; tests hand in one that passes no time.
  retry::Pause pause = retry::timer_pause;
  // Where a search that ended early says so (the app layer logs it).
  std::function<void(std::string_view message, std::string_view name)> warn;
  // The pause between two download attempts (a blocking routine), cut short
  // by the download's cancel.
  retry::Sleeper sleep = retry::cancellable_sleep;
};

// `api` is the `hosts.mohdb_api` setting (a host name, meaning https://host,
// or http(s)://host[:port]); empty or invalid: ConfigureClient.
records::Result<MohdbClient, MohdbError> http_client(std::chrono::milliseconds timeout, std::string_view api,
                                                     std::string ca_file = {});

MohdbError error_from_transport(const host::http::HttpFailure& failure);
bool is_retryable(const MohdbError& error);
CatalogueLookupError lookup_error(const MohdbError& error);
std::string lower_hex(std::string_view bytes);
// What a download published by moh-db is requested from: the address read as
// a browser reads it (http or https only, any host), serialised so that a
// space or another character an address may not hold goes out
// percent-encoded. Anything else fails with DownloadAddress, before any
// request and without a retry.
records::Result<std::string, MohdbError> download_address(std::string_view published);

// ------------------------------------------------------ the search page

struct FileWire {
  std::string filename;
  std::uint64_t filesize = 0;
  std::optional<std::string> download_link;
};

struct MapWire {
  std::uint64_t nid = 0;
  std::string map_name;
  std::optional<std::string> map_file_tested;
  std::optional<std::uint64_t> downloads;
  std::optional<FileWire> map_file;
  std::optional<std::string> download_link;
};

struct PageWire {
  std::vector<MapWire> content;
  std::uint64_t total_elements = 0;
};

constexpr auto json_shape(records::json::Of<FileWire>) {
  using records::json::field;
  return records::json::record<FileWire>("FileWire", field("filename", &FileWire::filename),
                                         field("filesize", &FileWire::filesize),
                                         field("downloadLink", &FileWire::download_link));
}
constexpr auto json_shape(records::json::Of<MapWire>) {
  using records::json::field;
  return records::json::record<MapWire>("MapWire", field("nid", &MapWire::nid), field("mapName", &MapWire::map_name),
                                        field("mapFileTested", &MapWire::map_file_tested),
                                        field("downloads", &MapWire::downloads), field("mapFile", &MapWire::map_file),
                                        field("downloadLink", &MapWire::download_link));
}
constexpr auto json_shape(records::json::Of<PageWire>) {
  using records::json::field;
  return records::json::record<PageWire>("PageWire", field("content", &PageWire::content),
                                         field("totalElements", &PageWire::total_elements).usize());
}

// The one strict reader of a search page: the reader's text on failure.
records::Result<PageWire, std::string> read_search_page(std::string_view body);

// The candidate a record offers, or none when it offers no usable package.
std::optional<CatalogueCandidate> candidate_from_wire(const MapWire& record);

// The alternate search name of a map key: obj/obj_team2 gives team2.
std::optional<std::string> map_key_variant(std::string_view key);

// Ranks and classifies the candidates found for one wanted map.
CatalogueResolution resolve_wanted_map(const WantedMap& wanted, std::vector<CatalogueCandidate> candidates);

// The search request's address for one page.
std::string search_url(const MohdbClient& client, std::string_view name, std::uint64_t page);

}  // namespace core::content::mohdb
