#include "core/platform/package/download.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "host/http/async.hpp"

namespace core::platform::package {
namespace {

using Kind = PackageDownloadError::Kind;

PackageDownloadError of(Kind kind) {
  PackageDownloadError error;
  error.kind = kind;
  return error;
}

// Asks for the buffer in 2 MiB pages where the system allows it: a package
// of 128 MiB then takes tens of page faults while it streams in, not tens of
// thousands. Only the whole pages inside the buffer are advised.
void prefer_large_pages(std::vector<std::uint8_t>& buffer) {
  constexpr std::uintptr_t page = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const auto end = (start + buffer.capacity()) & ~(page - 1);
  const auto first = (start + page - 1) & ~(page - 1);
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void report(const ProgressSink& progress, std::uint64_t received, std::uint64_t total) {
  if (progress) progress(records::DownloadProgress{received, total});
}

}  // namespace

asio::awaitable<records::Result<std::vector<std::uint8_t>, PackageDownloadError>> download_package(
    asio::any_io_executor blocking, host::http::Client client, std::string url, std::uint64_t expected_size,
    std::uint64_t max_bytes, ProgressSink progress, const std::atomic<bool>& cancel) {
  report(progress, 0, expected_size);
  if (cancel.load()) co_return records::Err{of(Kind::Cancelled)};

  // Shared with the transfer's thread; the coroutine waits until it ends.
  struct Body {
    std::vector<std::uint8_t> bytes;
    std::uint64_t total = 0;
    std::uint64_t reported = 0;  // bytes the last report announced
    bool cancelled = false;
  };
  auto body = std::make_shared<Body>();

  host::http::Request request;
  request.url = std::move(url);
  request.max_body = max_bytes;
  request.receive_buffer = DOWNLOAD_PIECE_BYTES;
  // Read by the transfer while it waits too, so a Stop takes effect at once
  // even when the peer sends nothing more.
  request.cancel = &cancel;
  host::http::Receiver receiver;
  receiver.head = [body, progress, expected_size, max_bytes, &cancel](const host::http::Head& head) {
    body->total = head.declared_length.value_or(expected_size);
    report(progress, 0, body->total);
    if (cancel.load()) {
      body->cancelled = true;
      return false;
    }
    body->bytes.reserve(static_cast<std::size_t>(std::min(expected_size, max_bytes)));
    prefer_large_pages(body->bytes);
    return true;
  };
  receiver.body = [body, progress, &cancel](std::string_view piece) {
    // As bytes, so that the copy is one block move.
    const auto* first = reinterpret_cast<const std::uint8_t*>(piece.data());
    body->bytes.insert(body->bytes.end(), first, first + piece.size());
    if (body->bytes.size() - body->reported >= DOWNLOAD_PIECE_BYTES) {
      body->reported = body->bytes.size();
      report(progress, body->reported, body->total);
    }
    if (cancel.load()) {
      body->cancelled = true;
      return false;
    }
    return true;
  };

  auto fetched = co_await host::http::fetch_on(std::move(blocking), std::move(client), std::move(request),
                                               std::move(receiver));
  if (body->cancelled) co_return records::Err{of(Kind::Cancelled)};
  if (!fetched) {
    auto failure = std::move(fetched).error();
    switch (failure.error) {
      case host::http::HttpError::Cancelled: co_return records::Err{of(Kind::Cancelled)};
      case host::http::HttpError::Status: {
        PackageDownloadError error = of(Kind::Status);
        error.status = static_cast<std::uint16_t>(std::clamp<long>(failure.status, 0, 65535));
        co_return records::Err{std::move(error)};
      }
      case host::http::HttpError::TooLarge: {
        PackageDownloadError error = of(Kind::TooLarge);
        error.bytes = failure.bytes;
        co_return records::Err{std::move(error)};
      }
      default: {
        PackageDownloadError error = of(Kind::Request);
        error.cause = std::move(failure);
        co_return records::Err{std::move(error)};
      }
    }
  }
  // The rest that arrived since the last report.
  if (body->reported != body->bytes.size()) report(progress, body->bytes.size(), body->total);
  co_return std::move(body->bytes);
}

}  // namespace core::platform::package
