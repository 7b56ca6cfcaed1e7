// Asking the code host which releases the engine's project published: the
// client for its REST interface and the two release queries (the latest
// release for the stable channel, the paged release list for the preview
// channel), each answer bounded in size and the list in pages.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/openmohaa/release.hpp"
#include "host/http/client.hpp"

namespace core::platform::openmohaa {

// An answer of the REST interface larger than this is no release answer.
inline constexpr std::uint64_t max_api_body_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t releases_per_page = 30;
// A 20th page still full means the list does not end.
inline constexpr std::size_t max_release_pages = 20;

struct ReleaseClientSettings {
  std::string code_api{};      // the `hosts.code_api` setting
  std::string project_page{};  // the `openmohaa.page` setting: https://host/<owner>/<repository>
  std::string ca_file{};       // the `tls.ca_file` setting
  std::chrono::milliseconds timeout{120000};
  // For the archive: the longest silence once connected, and the connection
  // set-up; the whole transfer is then bounded by `transfer_limit`.
  std::chrono::milliseconds silence{120000};
  std::chrono::milliseconds connect{30000};
};

// The client of the code host: the HTTP client with the product's
// User-Agent, the interface's base address and the repository path.
struct ReleaseClient {
  host::http::Client http;
  std::string api_base;    // "https://api.github.com"
  std::string repository;  // "/repos/openmoh/openmohaa"
};

// "Quillmar/0.1 (+" + the project page + ")".
std::string user_agent(std::string_view project_page);

// "/repos/<owner>/<repository>" of a project page address; none when the
// page is not an http(s) address whose path is exactly two plain names.
std::optional<std::string> repository_path(std::string_view project_page);

// The client for the release queries: every request bounded by `timeout` as
// a whole. `ClientConfig` when an address is unusable or the client cannot
// be made.
records::Result<ReleaseClient, OpenMohaaError> http_client(const ReleaseClientSettings& settings);

// The client for the archive download: the same User-Agent, the connection
// bounded by `connect`, each silence by `silence`, and the whole transfer by
// a limit far above any healthy download (so a slow line still finishes).
records::Result<host::http::Client, OpenMohaaError> download_client(const ReleaseClientSettings& settings);

// The release query of the channel, then the choice of release and asset.
asio::awaitable<records::Result<SelectedRelease, OpenMohaaError>> lookup_release(asio::any_io_executor blocking,
                                                                                 ReleaseClient client,
                                                                                 ReleaseChannel channel,
                                                                                 ReleaseTarget target);

// Reads one page of the release list.
records::Result<records::RawReleasePage, OpenMohaaError> read_release_page(std::string_view response);

}  // namespace core::platform::openmohaa
