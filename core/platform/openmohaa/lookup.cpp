/*
 * Builds the HTTP clients for the code host and asks it for releases, leaving the choice of
 * release and asset to the selection functions. A project page address is first reduced to a
 * repository path, which `api_request` joins to the API base for each query. `lookup_release` then
 * makes one request for the stable channel or gathers pages for the other, and stops at the first
 * failed answer. HTTP and configuration failures are translated into `OpenMohaaError` on the way
 * out.
 */
#include "core/platform/openmohaa/lookup.hpp"

#include <utility>
#include <vector>

#include "host/display_path.hpp"
#include "host/http/async.hpp"
#include "host/http/base_address.hpp"
#include "records/json/json.hpp"

namespace core::platform::openmohaa {
namespace {

using Kind = OpenMohaaError::Kind;

// A whole-transfer limit for the archive that only a stalled-but-trickling
// line reaches: 128 MiB at about 10 KB/s.
constexpr std::chrono::hours archive_transfer_limit{4};

// The part goes into a request URL unescaped, so characters such as '/', '?', '#' and '%' are
// refused, and so are "." and "..", which would change the path's meaning.
bool is_plain_name(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

OpenMohaaError config_error(std::string cause) {
  OpenMohaaError error = OpenMohaaError::of(Kind::ClientConfig);
  error.cause = std::move(cause);
  return error;
}

// The kind chosen here decides how the failure is classed later: an oversized answer becomes
// `MalformedResponse` and counts as bad release metadata, while a status or any other transport
// failure counts as unreachable.
OpenMohaaError from_http(const host::http::HttpFailure& failure) {
  switch (failure.error) {
    case host::http::HttpError::Status: {
      OpenMohaaError error = OpenMohaaError::of(Kind::HttpStatus);
      error.first = static_cast<std::uint64_t>(failure.status);
      return error;
    }
    case host::http::HttpError::TooLarge: {
      OpenMohaaError error = OpenMohaaError::of(Kind::MalformedResponse);
      error.cause = failure.text();
      return error;
    }
    default: {
      OpenMohaaError error = OpenMohaaError::of(Kind::Request);
      error.cause = failure.text();
      return error;
    }
  }
}

host::http::Request api_request(const ReleaseClient& client, const std::string& path_and_query) {
  host::http::Request request;
  // The pieces are joined without adding slashes, so the repository and the query each bring their
  // own: "/repos/openmoh/openmohaa" + "/releases/latest".
  request.url = client.api_base + client.repository + path_and_query;
  request.headers = {{"Accept", "application/vnd.github+json"}};
  request.max_body = max_api_body_bytes;
  return request;
}

}  // namespace

std::string user_agent(std::string_view project_page) {
  std::string agent = "Quillmar/0.1 (+";
  agent += project_page;
  agent += ")";
  return agent;
}

std::optional<std::string> repository_path(std::string_view page) {
  std::string_view rest;
  if (page.starts_with("https://")) {
    rest = page.substr(8);
  } else if (page.starts_with("http://")) {
    rest = page.substr(7);
  } else {
    return std::nullopt;
  }
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view path = rest.substr(slash + 1);
  if (path.ends_with('/')) path.remove_suffix(1);
  const auto middle = path.find('/');
  if (middle == std::string_view::npos) return std::nullopt;
  const auto owner = path.substr(0, middle), name = path.substr(middle + 1);
  // A third path component leaves a slash inside `name`, which `is_plain_name` refuses; a second
  // trailing slash fails the same way.
  if (!is_plain_name(owner) || !is_plain_name(name)) return std::nullopt;
  return "/repos/" + std::string(owner) + "/" + std::string(name);
}

// Both addresses are checked before the client is made, so a bad setting is reported without any
// request.
records::Result<ReleaseClient, OpenMohaaError> http_client(const ReleaseClientSettings& settings) {
  auto base = host::http::base_address(settings.code_api);
  if (!base) return records::Err{config_error(std::string(host::http::message(base.error())))};
  auto repository = repository_path(settings.project_page);
  if (!repository) return records::Err{config_error("the project page is not https://host/owner/repository")};
  host::http::ClientSettings http;
  http.user_agent = user_agent(settings.project_page);
  http.ca_file = settings.ca_file;
  // One setting feeds all three limits; the total is what bounds a request that keeps receiving
  // data slowly.
  http.total_timeout = settings.timeout;
  http.silence_timeout = settings.timeout;
  http.connect_timeout = settings.timeout;
  auto client = host::http::Client::create(std::move(http));
  if (!client) return records::Err{config_error(client.error().text())};
  return ReleaseClient{std::move(*client), std::move(*base), std::move(*repository)};
}

// Does not read `code_api`, so a bad API address does not stop this client from being made.
records::Result<host::http::Client, OpenMohaaError> download_client(const ReleaseClientSettings& settings) {
  if (!repository_path(settings.project_page))
    return records::Err{config_error("the project page is not https://host/owner/repository")};
  host::http::ClientSettings http;
  http.user_agent = user_agent(settings.project_page);
  http.ca_file = settings.ca_file;
  http.connect_timeout = settings.connect;
  http.silence_timeout = settings.silence;
  http.total_timeout = archive_transfer_limit;
  auto client = host::http::Client::create(std::move(http));
  if (!client) return records::Err{config_error(client.error().text())};
  return std::move(*client);
}

records::Result<records::RawReleasePage, OpenMohaaError> read_release_page(std::string_view response) {
  // Invalid UTF-8 is replaced before parsing, so stray bytes in a text field do not reach the JSON
  // reader.
  auto page = records::json::read_text<records::RawReleasePage>(host::replace_invalid_utf8(response));
  if (!page) {
    OpenMohaaError error = OpenMohaaError::of(Kind::MalformedResponse);
    error.cause = page.error();
    return records::Err{std::move(error)};
  }
  return std::move(*page);
}

// The parameters are taken by value because they then live in the coroutine's frame; a reference
// could dangle once the coroutine suspends.
asio::awaitable<records::Result<SelectedRelease, OpenMohaaError>> lookup_release(asio::any_io_executor blocking,
                                                                                 ReleaseClient client,
                                                                                 ReleaseChannel channel,
                                                                                 ReleaseTarget target) {
  if (channel == ReleaseChannel::Stable) {
    auto answer = co_await host::http::fetch_text_on(blocking, client.http, api_request(client, "/releases/latest"));
    if (!answer) co_return records::Err{from_http(std::move(answer).error())};
    co_return select_latest_release(answer->body, channel, target);
  }

  std::vector<records::RawRelease> releases;
  for (std::size_t page = 1;; ++page) {
    auto answer = co_await host::http::fetch_text_on(
        blocking, client.http,
        api_request(client,
                    "/releases?per_page=" + std::to_string(releases_per_page) + "&page=" + std::to_string(page)));
    if (!answer) co_return records::Err{from_http(std::move(answer).error())};
    auto read = read_release_page(answer->body);
    if (!read) co_return records::Err{std::move(read).error()};
    const std::size_t held = read->size();
    for (auto& release : *read) releases.push_back(std::move(release));
    // A page that is not full is the last: 65 releases arrive as 30, 30 and 5, and 60 need a
    // third, empty page to end the loop.
    if (held < releases_per_page) break;
    // Tested after the short-page check, so a 20th page with fewer than 30 entries is still
    // accepted. The error replaces a choice made from an incomplete list.
    if (page == max_release_pages) {
      OpenMohaaError error = OpenMohaaError::of(Kind::MalformedResponse);
      error.cause = "the release list does not end within " + std::to_string(max_release_pages) + " pages";
      co_return records::Err{std::move(error)};
    }
  }
  co_return select_engine_release(releases, channel, target);
}

}  // namespace core::platform::openmohaa
