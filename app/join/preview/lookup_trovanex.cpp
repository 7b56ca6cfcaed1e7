/*
 * Fetches, parses and counts a server's package list in one blocking function, with an awaitable
 * wrapper that runs it on the blocking pool. Each step that fails ends in a preview with no
 * entries, a pending count of 0 and the error's text, so an empty optional means only that the
 * server has no list address.
 */
#include "app/join/preview/lookup_trovanex.hpp"

#include <chrono>
#include <set>
#include <utility>

#include "core/content/trovanex/scan.hpp"
#include "host/display_path.hpp"
#include "host/folder_names.hpp"
#include "host/run_blocking.hpp"

namespace app::join::preview {
namespace {

namespace trovanex = core::content::trovanex;
using Kind = trovanex::TrovanexError::Kind;

constexpr std::chrono::milliseconds list_timeout{15000};

TrovanexPreview failed(std::string url, const trovanex::TrovanexError& error) {
  return TrovanexPreview{std::move(url), {}, 0, error.text()};
}

// An answer with an HTTP error status keeps just the status number; every other failure is carried
// whole, so its details stay available to the error's text.
trovanex::TrovanexError request_failure(host::http::HttpFailure failure) {
  trovanex::TrovanexError error;
  if (failure.error == host::http::HttpError::Status) {
    error.kind = Kind::HttpStatus;
    error.status = static_cast<std::uint16_t>(failure.status);
  } else {
    error.kind = Kind::Request;
    error.request = std::move(failure);
  }
  return error;
}

// Entries are distinct by file name in ASCII lower case, or by URL when no file name can be had.
// A.pk3 and a.pk3 therefore count once, and the first of them decides. A package whose local scan
// fails counts as pending.
std::uint64_t count_pending(const std::vector<std::filesystem::path>& folders,
                            const std::vector<trovanex::TrovanexEntry>& entries) {
  std::uint64_t pending = 0;
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    auto name = trovanex::entry_file_name(entry);
    auto key = host::ascii_lower(name ? std::string_view(*name) : std::string_view(entry.url));
    if (!seen.insert(std::move(key)).second) continue;
    auto local = trovanex::scan_local_packages(folders, entry);
    if (!local || local->state != trovanex::LocalPackage::State::Matching) ++pending;
  }
  return pending;
}

}  // namespace

std::optional<TrovanexPreview> lookup_trovanex_now(const std::vector<std::filesystem::path>& content_folders,
                                                   const records::Server& server, const std::string& ca_file) {
  if (!server.pr_downloads) return std::nullopt;
  std::string url = *server.pr_downloads;
  auto address = trovanex::request_address(url);
  if (!address) return failed(url, address.error());
  auto client = trovanex::http_client(list_timeout, ca_file);
  if (!client) return failed(url, client.error());
  host::http::Request request;
  request.url = std::move(*address);
  request.max_body = max_list_bytes;
  auto answer = client->fetch_text(request);
  if (!answer) return failed(url, request_failure(std::move(answer).error()));
  auto entries = trovanex::parse_list(host::replace_invalid_utf8(answer->body));
  if (!entries) return failed(url, entries.error());
  // Counted before the entries are moved into the preview below.
  const auto pending = count_pending(content_folders, *entries);
  return TrovanexPreview{std::move(url), std::move(*entries), pending, std::nullopt};
}

asio::awaitable<std::optional<TrovanexPreview>> lookup_trovanex(asio::any_io_executor blocking,
                                                                std::vector<std::filesystem::path> content_folders,
                                                                records::Server server, std::string ca_file) {
  // The lambda borrows the parameters held in this coroutine's frame, so the job is awaited here
  // rather than handed back to the caller.
  co_return co_await host::run_blocking<std::optional<TrovanexPreview>>(
      std::move(blocking), [&] { return lookup_trovanex_now(content_folders, server, ca_file); });
}

}  // namespace app::join::preview
