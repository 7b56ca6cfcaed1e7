/*
 * Builds the HTTP client and brings a package from its URL to verified bytes in memory. The
 * coroutine awaits the download, reads the resulting file back on the blocking executor and
 * returns the bytes only after they match the package's pins. A failure at any of these steps
 * leaves as a RebornError, so callers handle one error type; unpacking is left to the caller.
 */
#include "core/platform/reborn/reborn_download.hpp"

#include <utility>

#include "host/run_blocking.hpp"
#include "host/small_file.hpp"

namespace core {

records::Result<host::http::Client, platform::reborn::RebornError> http_client(std::chrono::nanoseconds timeout,
                                                                               std::string ca_file) {
  host::http::ClientSettings settings;
  settings.user_agent = std::string(http_user_agent);
  settings.ca_file = std::move(ca_file);
  // The cast truncates: 1,999,999 ns becomes 1 ms, and anything under a millisecond becomes 0.
  settings.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  auto client = host::http::Client::create(std::move(settings));
  if (!client) return records::Err{platform::reborn::RebornError{.kind = platform::reborn::RebornError::Kind::Client}};
  return std::move(*client);
}

}  // namespace core

namespace core::platform::reborn {

// The package and the cancel flag are held by reference across suspensions, so both must outlive
// the coroutine; the package is read again after the last await.
asio::awaitable<records::Result<std::vector<std::uint8_t>, RebornError>> download_reborn_archive(
    asio::any_io_executor blocking, host::http::Client client, const RebornPackage& package,
    package::ProgressSink progress, const std::atomic<bool>& cancel) {
  using DownloadKind = package::PackageDownloadError::Kind;
  auto downloaded = co_await package::download_package(blocking, std::move(client), package.url, package.size,
                                                       max_reborn_archive_bytes, std::move(progress), cancel);
  if (!downloaded) {
    const auto& failure = downloaded.error();
    // A fresh error has kind NotZip, so each case below must set the kind itself.
    RebornError error;
    switch (failure.kind) {
      case DownloadKind::Request: error.kind = RebornError::Kind::Download; break;
      case DownloadKind::Status:
        error.kind = RebornError::Kind::HttpStatus;
        error.number = failure.status;
        break;
      case DownloadKind::TooLarge:
        error.kind = RebornError::Kind::TooLarge;
        error.number = failure.bytes;
        break;
      case DownloadKind::Cancelled: error.kind = RebornError::Kind::Cancelled; break;
      case DownloadKind::Staging:
        error.kind = RebornError::Kind::Staging;
        error.path = failure.path;
        error.source = failure.io;
        break;
    }
    co_return records::Err{std::move(error)};
  }
  // The package is small (at most max_reborn_archive_bytes) and read whole:
  // its programs are laid over the game folder from memory.
  using Read = records::Result<std::string, host::SmallFileError>;
  // Capturing by reference works because the locals live in the coroutine frame, which stays in
  // place while this await is pending.
  auto read = co_await host::run_blocking<Read>(
      blocking, [&] { return host::read_small_file(downloaded->path(), max_reborn_archive_bytes); });
  // A failed read back counts as a download failure and carries the I/O code; failure_kind
  // therefore classes it as Unreachable, not Filesystem.
  if (!read) co_return records::Err{RebornError{.kind = RebornError::Kind::Download, .source = read.error().io}};
  const auto* first = reinterpret_cast<const std::uint8_t*>(read->data());
  std::vector<std::uint8_t> bytes(first, first + read->size());
  // Checks the very bytes that are returned, as read back from the file.
  if (auto verified = verify_reborn_archive(package, bytes); !verified) co_return records::Err{verified.error()};
  co_return bytes;
}

}  // namespace core::platform::reborn
