/*
 * Downloads a package into a new staging folder as a coroutine and translates staging and transfer
 * failures into the package's own error kinds. Making the folder and running the transfer block,
 * so both go through the blocking executor while the coroutine waits. The transfer gets the byte
 * cap, the cancel flag and a progress callback that works on the coroutine's locals. The measured
 * size and digest are returned without being compared with anything.
 */
#include "core/platform/package/download.hpp"

#include <algorithm>
#include <utility>

#include "core/platform/package/package.hpp"
#include "host/run_blocking.hpp"

namespace core::platform::package {
namespace {

using Kind = PackageDownloadError::Kind;

PackageDownloadError of(Kind kind) {
  PackageDownloadError error;
  error.kind = kind;
  return error;
}

PackageDownloadError staging(std::filesystem::path path, std::error_code io) {
  PackageDownloadError error = of(Kind::Staging);
  error.path = std::move(path);
  error.io = io;
  return error;
}

void report(const ProgressSink& progress, std::uint64_t received, std::uint64_t total) {
  // An empty sink means no reports; calling an empty std::function would throw.
  if (progress) progress(records::DownloadProgress{received, total});
}

PackageDownloadError from_transfer(host::http::HttpFailure failure) {
  switch (failure.error) {
    case host::http::HttpError::Cancelled: return of(Kind::Cancelled);
    case host::http::HttpError::Status: {
      PackageDownloadError error = of(Kind::Status);
      // The status narrows from long to 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
      error.status = static_cast<std::uint16_t>(std::clamp<long>(failure.status, 0, 65535));
      return error;
    }
    case host::http::HttpError::TooLarge: {
      PackageDownloadError error = of(Kind::TooLarge);
      error.bytes = failure.bytes;
      return error;
    }
    default: {
      PackageDownloadError error = of(Kind::Request);
      error.cause = std::move(failure);
      return error;
    }
  }
}

using Streamed = records::Result<host::StreamedBody, host::StreamFailure>;

}  // namespace

asio::awaitable<records::Result<DownloadedPackage, PackageDownloadError>> download_package(
    asio::any_io_executor blocking, host::http::Client client, std::string url, std::uint64_t expected_size,
    std::uint64_t max_bytes, ProgressSink progress, const std::atomic<bool>& cancel,
    std::filesystem::path staging_root) {
  report(progress, 0, expected_size);
  if (cancel.load()) co_return records::Err{of(Kind::Cancelled)};

  using Made = records::Result<host::StagingFolder, std::error_code>;
  // The lambda's references point into the coroutine frame, which stays alive across the co_await.
  auto folder = co_await host::run_blocking<Made>(blocking, [&] { return host::StagingFolder::create(staging_root); });
  if (!folder) co_return records::Err{staging(staging_root, folder.error())};

  std::uint64_t total = expected_size;
  // Also decides the closing report: after an empty body it still equals the received count, so
  // zero is not announced again.
  std::uint64_t reported = 0;  // bytes the last report announced
  host::StreamSettings settings;
  settings.digest = host::DigestKind::Sha256;
  settings.max_bytes = max_bytes;
  // Read by the transfer while it waits too, so a Stop takes effect at once
  // even when the peer sends nothing more.
  settings.cancel = &cancel;
  settings.receive_buffer = download_piece_bytes;
  settings.progress = [&](std::uint64_t received, std::optional<std::uint64_t> declared) {
    if (received == 0) {
      // A count of zero marks the call after the head; a declared length then replaces the
      // expected size as the total.
      total = declared.value_or(expected_size);
      report(progress, 0, total);
    } else if (received - reported >= download_piece_bytes) {
      // Keeps the real count, not a multiple of the step: after a report at 300 KiB the next comes
      // at 556 KiB or later.
      reported = received;
      report(progress, reported, total);
    }
  };
  auto streamed = co_await host::run_blocking<Streamed>(
      blocking, [&] { return host::stream_into_folder(client, url, folder->path(), settings); });
  if (!streamed) {
    auto failure = std::move(streamed).error();
    switch (failure.kind) {
      case host::StreamFailure::Kind::Transfer: co_return records::Err{from_transfer(std::move(failure.transfer))};
      case host::StreamFailure::Kind::CreateFile:
      case host::StreamFailure::Kind::WriteFile: co_return records::Err{staging(failure.path, failure.io)};
    }
  }
  // The rest that arrived since the last report.
  if (reported != streamed->received) report(progress, streamed->received, total);
  // Moving the folder out hands its lifetime to the caller; on the error returns above, the local
  // folder is destroyed instead.
  co_return DownloadedPackage{std::move(*folder), std::move(streamed->file), streamed->received,
                              lower_hex(streamed->digest)};
}

}  // namespace core::platform::package
