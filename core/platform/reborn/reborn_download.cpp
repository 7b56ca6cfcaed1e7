#include "core/platform/reborn/reborn_download.hpp"

#include <utility>

namespace core {

records::Result<host::http::Client, platform::reborn::RebornError> http_client(std::chrono::nanoseconds timeout,
                                                                               std::string ca_file) {
  host::http::ClientSettings settings;
  settings.user_agent = std::string(HTTP_USER_AGENT);
  settings.ca_file = std::move(ca_file);
  settings.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  auto client = host::http::Client::create(std::move(settings));
  if (!client) return records::Err{platform::reborn::RebornError{.kind = platform::reborn::RebornError::Kind::Client}};
  return std::move(*client);
}

}  // namespace core

namespace core::platform::reborn {

asio::awaitable<records::Result<std::vector<std::uint8_t>, RebornError>> download_reborn_archive(
    asio::any_io_executor blocking, host::http::Client client, const RebornPackage& package,
    package::ProgressSink progress, const std::atomic<bool>& cancel) {
  using DownloadKind = package::PackageDownloadError::Kind;
  auto bytes = co_await package::download_package(std::move(blocking), std::move(client), package.url, package.size,
                                                  MAX_REBORN_ARCHIVE_BYTES, std::move(progress), cancel);
  if (!bytes) {
    const auto& failure = bytes.error();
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
    }
    co_return records::Err{std::move(error)};
  }
  if (auto verified = verify_reborn_archive(package, *bytes); !verified) co_return records::Err{verified.error()};
  co_return std::move(*bytes);
}

}  // namespace core::platform::reborn
