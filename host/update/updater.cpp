#include "host/update/updater.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <cctype>

#include "host/http/curl_library.hpp"
#include "host/http/error.hpp"
#include "host/http/head_line.hpp"
#include "host/update/manifest.hpp"
#include "host/update/version.hpp"

namespace host::update {
namespace {

// The time-out bounds the connection and each silence; this only stops a
// transfer that trickles on for half a day.
constexpr std::chrono::hours whole_transfer_bound{12};

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

UpdateError error(UpdateErrorKind kind, std::string subject = {}, std::string detail = {}) {
  return UpdateError{kind, std::move(subject), std::move(detail), 0};
}

UpdateError transfer_error(const http::HttpFailure& failure, std::uint64_t cap) {
  switch (failure.error) {
    case http::HttpError::Status: {
      std::string subject = std::to_string(failure.status);
      if (auto reason = http::reason_phrase(failure.status); !reason.empty()) subject += " " + std::string(reason);
      return error(UpdateErrorKind::Status, std::move(subject));
    }
    case http::HttpError::TooLarge: {
      UpdateError out = error(UpdateErrorKind::TooLarge);
      out.limit = cap;
      return out;
    }
    case http::HttpError::Cancelled: return error(UpdateErrorKind::Stopped);
    case http::HttpError::Address:
    case http::HttpError::RedirectRefused:
      return error(UpdateErrorKind::Transfer, {}, "the server sent it to an address that is not https");
    default: return error(UpdateErrorKind::Transfer, {}, failure.text());
  }
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return http::same_name(h.first, name); });
}

}  // namespace

records::Result<void, std::string> read_address(std::string_view location) {
  auto library = http::curl_library();
  if (!library) return records::Err{std::move(library).error()};
  const http::CurlLibrary& curl = **library;
  std::unique_ptr<CURLU, decltype(curl.url_cleanup)> url(curl.url(), curl.url_cleanup);
  if (!url) return records::Err{std::string("out of memory")};
  const std::string text(location);
  if (text.find('\0') != std::string::npos) return records::Err{std::string("a zero byte in the address")};
  if (const CURLUcode code = curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
    return records::Err{std::string(curl.url_strerror(code))};
  }
  return {};
}

bool names_release(std::string_view comment, std::string_view version, std::string_view platform) {
  const std::string expected = "quillmar " + std::string(version) + " " + std::string(platform);
  if (!comment.starts_with(expected)) return false;
  if (comment.size() == expected.size()) return true;
  const char next = comment[expected.size()];
  return next == ' ' || next == '\t';
}

records::Result<Updater, UpdateError> Updater::create(UpdaterSettings settings) {
  if (!is_https(settings.manifest_url)) return records::Err{error(UpdateErrorKind::NotHttps, settings.manifest_url)};
  auto key = read_public_key(settings.public_key);
  if (!key) return records::Err{error(UpdateErrorKind::Key, {}, std::string(message(key.error())))};
  if (settings.platform.empty()) settings.platform = platform_key();
  http::ClientSettings client;
  client.user_agent = "Quillmar/" + settings.current_version;
  client.ca_file = settings.ca_file;
  client.connect_timeout = settings.timeout;
  client.silence_timeout = settings.timeout;
  client.total_timeout = whole_transfer_bound;
  auto made = http::Client::create(std::move(client));
  if (!made) return records::Err{error(UpdateErrorKind::Transfer, {}, made.error().text())};
  return Updater(std::move(settings), *key, std::move(*made));
}

records::Result<std::optional<Release>, UpdateError> Updater::check(const std::atomic<bool>* cancel) const {
  http::Request request;
  request.url = settings_.manifest_url;
  request.https_only = true;
  request.headers = {{"Accept", "application/json"}};
  request.max_body = max_manifest_bytes;
  request.cancel = cancel;
  auto fetched = client_.fetch_text(request);
  if (!fetched) {
    const http::HttpFailure& f = fetched.error();
    if (f.error == http::HttpError::Cancelled) return records::Err{error(UpdateErrorKind::Stopped)};
    return records::Err{error(UpdateErrorKind::Manifest, {}, f.text())};
  }
  auto manifest = read_manifest(fetched->body, settings_.platform);
  if (!manifest) return records::Err{error(UpdateErrorKind::Manifest, {}, manifest.error())};
  if (!manifest->entry) return std::optional<Release>{};
  const auto offered = parse_version(manifest->version);
  if (!offered) return records::Err{error(UpdateErrorKind::Version, manifest->version)};
  const auto running = parse_version(settings_.current_version);
  if (!running) return records::Err{error(UpdateErrorKind::Version, settings_.current_version)};
  if (compare(*offered, *running) != std::strong_ordering::greater) return std::optional<Release>{};
  if (!is_https(manifest->entry->url)) return records::Err{error(UpdateErrorKind::NotHttps, manifest->entry->url)};
  Release release;
  release.version = std::move(manifest->version);
  release.current_version = settings_.current_version;
  release.notes = std::move(manifest->notes);
  release.pub_date = std::move(manifest->pub_date);
  release.platform = settings_.platform;
  release.url = std::move(manifest->entry->url);
  release.signature = std::move(manifest->entry->signature);
  release.timeout = settings_.timeout;
  return std::optional<Release>(std::move(release));
}

records::Result<std::string, UpdateError> Updater::download(const Release& release, const DownloadWatch& watch,
                                                            const std::atomic<bool>* cancel) const {
  if (!is_https(release.url)) return records::Err{error(UpdateErrorKind::NotHttps, release.url)};
  // Read before the transfer: a signature that cannot be read costs no download.
  auto signature = read_signature(release.signature);
  if (!signature) return records::Err{error(UpdateErrorKind::Signature, {}, std::string(message(signature.error())))};

  http::Request request;
  request.url = release.url;
  request.https_only = true;
  request.headers = release.headers;
  if (!has_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/octet-stream");
  request.max_body = settings_.max_package;
  request.cancel = cancel;
  request.receive_buffer = 512 * 1024;

  std::string package;
  std::optional<std::uint64_t> total;
  // A prehashed signature's digest is taken as the pieces arrive.
  std::optional<FileDigest> digest;
  if (signature->prehashed) digest.emplace();
  http::Receiver receiver;
  receiver.head = [&](const http::Head& head) {
    total = head.declared_length;
    // One copy of the package: room for all of it when its size is known.
    if (total) package.reserve(static_cast<std::size_t>(*total));
    return true;
  };
  receiver.body = [&](std::string_view piece) {
    package.append(piece);
    if (digest) digest->add(piece);
    if (watch.chunk) watch.chunk(piece.size(), total);
    return true;
  };
  auto fetched = client_.fetch(request, receiver);
  if (!fetched) return records::Err{transfer_error(fetched.error(), settings_.max_package)};
  if (watch.complete) watch.complete();

  auto verified = digest ? verify_digest(key_, *signature, digest->finish()) : verify(key_, *signature, package);
  if (!verified) {
    return records::Err{error(UpdateErrorKind::Signature, {}, std::string(message(verified.error())))};
  }
  if (!names_release(signature->trusted_comment, release.version, release.platform)) {
    return records::Err{error(UpdateErrorKind::WrongRelease, release.version + " for " + release.platform)};
  }
  return package;
}

}  // namespace host::update
