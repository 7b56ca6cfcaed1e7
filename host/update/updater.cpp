/*
 * Finds a newer release and brings its package to disk, verified but not installed. `create`
 * checks the settings and builds the HTTP client, `check` turns the manifest into a `Release` when
 * there is something newer, and `download` streams that release into a staging folder and verifies
 * it. A caller runs them in that order, and the `Release` carries the version, platform, address
 * and signature from one to the next. Failures from the client, the JSON reader, the disk and
 * minisign are all turned into `UpdateError` on the way out.
 */
#include "host/update/updater.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "host/http/curl_library.hpp"
#include "host/http/error.hpp"
#include "host/http/head_line.hpp"
#include "host/shown_path.hpp"
#include "host/small_file.hpp"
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

// `cap` is the package limit the transfer ran with; it is needed only for the TooLarge sentence,
// as the failure itself is not asked for it.
UpdateError transfer_error(const http::HttpFailure& failure, std::uint64_t cap) {
  switch (failure.error) {
    case http::HttpError::Status: {
      std::string subject = std::to_string(failure.status);
      // The subject becomes "404 Not Found", or just the number when there is no phrase for the
      // status.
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

// The package's staging folder or file could not be made or written.
UpdateError staging_error(const std::filesystem::path& path, std::error_code io) {
  // Named by the folder the player knows, not our staging file's name.
  return error(UpdateErrorKind::Transfer, {},
               "the package could not be written to " + shown_path(known_folder(path)) +
                   (io ? ": " + io.message() : std::string()));
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return http::same_name(h.first, name); });
}

}  // namespace

// Asks curl's own URL parser whether it accepts the address and passes on its reason if not.
// Success does not mean https; `is_https` is the test for that.
records::Result<void, std::string> read_address(std::string_view location) {
  auto library = http::curl_library();
  if (!library) return records::Err{std::move(library).error()};
  const http::CurlLibrary& curl = **library;
  // The handle is freed through the cleanup function of the same loaded library, on every return
  // below.
  std::unique_ptr<CURLU, decltype(curl.url_cleanup)> url(curl.url(), curl.url_cleanup);
  if (!url) return records::Err{std::string("out of memory")};
  const std::string text(location);
  // `c_str()` ends at the first zero byte for curl, so without this test only the part before it
  // would be judged.
  if (text.find('\0') != std::string::npos) return records::Err{std::string("a zero byte in the address")};
  if (const CURLUcode code = curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
    return records::Err{std::string(curl.url_strerror(code))};
  }
  return {};
}

// The comment must begin with the name, version and platform, and then end or go on after a blank.
// For "quillmar 1.2.0 linux-x86_64", a following " build 7" is accepted, while "linux-x86_64v2" is
// refused although it starts the same.
bool names_release(std::string_view comment, std::string_view version, std::string_view platform) {
  const std::string expected = "quillmar " + std::string(version) + " " + std::string(platform);
  if (!comment.starts_with(expected)) return false;
  if (comment.size() == expected.size()) return true;
  const char next = comment[expected.size()];
  return next == ' ' || next == '\t';
}

records::Result<Updater, UpdateError> Updater::create(UpdaterSettings settings) {
  // The address and the key are tested before a client is made, so bad settings fail here and not
  // at the first check.
  if (!is_https(settings.manifest_url)) return records::Err{error(UpdateErrorKind::NotHttps, settings.manifest_url)};
  auto key = read_public_key(settings.public_key);
  if (!key) return records::Err{error(UpdateErrorKind::Key, {}, std::string(message(key.error())))};
  // An empty platform means this machine; the resolved key is kept in the settings, where `check`
  // uses it to pick the manifest entry.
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

// An empty optional is a success with nothing to offer: either the manifest has no entry for this
// platform, or its version is not newer.
records::Result<std::optional<Release>, UpdateError> Updater::check(const std::atomic<bool>* cancel) const {
  http::Request request;
  request.url = settings_.manifest_url;
  request.https_only = true;
  request.headers = {{"Accept", "application/json"}};
  // The same cap as `read_manifest`, applied already while fetching.
  request.max_body = max_manifest_bytes;
  request.cancel = cancel;
  auto fetched = client_.fetch_text(request);
  if (!fetched) {
    const http::HttpFailure& f = fetched.error();
    // A stop by the caller is kept apart, so that it is not reported as an unreadable manifest.
    if (f.error == http::HttpError::Cancelled) return records::Err{error(UpdateErrorKind::Stopped)};
    return records::Err{error(UpdateErrorKind::Manifest, {}, f.text())};
  }
  auto manifest = read_manifest(fetched->body, settings_.platform);
  if (!manifest) return records::Err{error(UpdateErrorKind::Manifest, {}, manifest.error())};
  // Comes before the version is parsed, so a manifest without this platform gives no error even if
  // its version is malformed.
  if (!manifest->entry) return std::optional<Release>{};
  const auto offered = parse_version(manifest->version);
  if (!offered) return records::Err{error(UpdateErrorKind::Version, manifest->version)};
  const auto running = parse_version(settings_.current_version);
  if (!running) return records::Err{error(UpdateErrorKind::Version, settings_.current_version)};
  // Equal and older versions both end here, so an update never goes backwards: with 1.4.0 running,
  // 1.3.9 and 1.4.0 give nothing and 1.4.1 goes on.
  if (compare(*offered, *running) != std::strong_ordering::greater) return std::optional<Release>{};
  if (!is_https(manifest->entry->url)) return records::Err{error(UpdateErrorKind::NotHttps, manifest->entry->url)};
  // The version and platform go along because `download` later compares them with the signed
  // comment.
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

records::Result<DownloadedUpdate, UpdateError> Updater::download(const Release& release, const DownloadWatch& watch,
                                                                 const std::atomic<bool>* cancel,
                                                                 const std::filesystem::path& staging_root) const {
  // Tested again because the release is an argument here and need not come straight from `check`.
  if (!is_https(release.url)) return records::Err{error(UpdateErrorKind::NotHttps, release.url)};
  // Read before the transfer: a signature that cannot be read costs no download.
  auto signature = read_signature(release.signature);
  if (!signature) return records::Err{error(UpdateErrorKind::Signature, {}, std::string(message(signature.error())))};
  // A stop that was already asked for ends the call before a folder is created.
  if (cancel != nullptr && cancel->load()) return records::Err{error(UpdateErrorKind::Stopped)};

  auto folder = StagingFolder::create(staging_root);
  if (!folder) return records::Err{staging_error(staging_root, folder.error())};

  StreamSettings stream;
  // A prehashed signature's digest is taken as the pieces arrive.
  stream.digest = DigestKind::Blake2b512;
  stream.max_bytes = settings_.max_package;
  stream.cancel = cancel;
  stream.headers = release.headers;
  // An Accept header brought by the release wins; the default is added only when there is none.
  if (!has_header(stream.headers, "Accept")) stream.headers.emplace_back("Accept", "application/octet-stream");
  stream.https_only = true;
  stream.receive_buffer = 512 * 1024;
  // The transfer reports a running total, while the watcher wants increments. Totals of 1000, 1000
  // and 1500 become chunks of 1000 and 500, the repeated one being skipped. The callback holds
  // this variable by reference, so both must stay in this scope.
  std::uint64_t counted = 0;
  stream.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (received == counted) return;
    if (watch.chunk) watch.chunk(received - counted, total);
    counted = received;
  };
  auto streamed = stream_into_folder(client_, release.url, folder->path(), stream);
  if (!streamed) {
    const StreamFailure& failure = streamed.error();
    // A transfer failure is worded from the HTTP side; otherwise the disk failed, and the path and
    // system error are reported.
    if (failure.kind == StreamFailure::Kind::Transfer)
      return records::Err{transfer_error(failure.transfer, settings_.max_package)};
    return records::Err{staging_error(failure.path, failure.io)};
  }
  // Says only that all bytes have arrived; verification follows and can still fail.
  if (watch.complete) watch.complete();

  records::Result<void, MinisignError> verified;
  // The form of the signature decides what is checked: the digest gathered during the transfer, or
  // the file read back from staging.
  if (signature->prehashed) {
    std::array<std::uint8_t, 64> digest{};
    if (streamed->digest.size() == digest.size()) std::memcpy(digest.data(), streamed->digest.data(), digest.size());
    verified = verify_digest(key_, *signature, digest);
  } else {
    // A signature over the file itself (minisign's legacy form) needs the
    // whole file at once: only then is the package read into memory.
    auto whole = read_small_file(streamed->file.path(), static_cast<std::size_t>(settings_.max_package));
    if (!whole) return records::Err{staging_error(streamed->file.path(), whole.error().io)};
    verified = verify(key_, *signature, *whole);
  }
  if (!verified) {
    return records::Err{error(UpdateErrorKind::Signature, {}, std::string(message(verified.error())))};
  }
  // Must follow the verification, which is what proves the comment. A valid signature shows that
  // the key signed these bytes, not which release they are, so a genuine package of another
  // version is stopped here.
  if (!names_release(signature->trusted_comment, release.version, release.platform)) {
    return records::Err{error(UpdateErrorKind::WrongRelease, release.version + " for " + release.platform)};
  }
  // The folder and the file move out together, so the caller now owns the staged package.
  return DownloadedUpdate{std::move(*folder), std::move(streamed->file), streamed->received};
}

}  // namespace host::update
