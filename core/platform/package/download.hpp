// The bounded in-memory download of an engine package: one GET, the status
// and the declared length judged before any body byte, the body collected
// under a byte cap, and the caller's cancel flag read before the request,
// after the head, after every piece the transport hands over and at least
// every 100 ms while the transfer waits on a silent peer. Progress
// is reported before the request, after the head, and then per 256 KiB
// received (a TLS transport hands over 16 KiB records, so 128 MiB make
// hundreds of reports, not thousands), the last report at the end of the
// body. Nothing touches the disk and nothing is retried; the caller checks
// the bytes against the published size and digest.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/http/client.hpp"
#include "records/progress.hpp"
#include "records/result.hpp"

namespace core::platform::package {

// The transport's receive buffer, and the bytes between two progress
// reports.
inline constexpr std::size_t DOWNLOAD_PIECE_BYTES = 256 * 1024;

struct PackageDownloadError {
  enum class Kind : std::uint8_t {
    Request,    // the request could not be made, or the body could not be read; `cause` says why
    Status,     // the final answer's status was outside 200-299
    TooLarge,   // the declared length, or the bytes received, passed the cap
    Cancelled,  // the cancel flag was found set
  };
  Kind kind = Kind::Request;
  std::uint16_t status = 0;  // Status
  std::uint64_t bytes = 0;   // TooLarge
  host::http::HttpFailure cause;  // Request
};

using ProgressSink = std::function<void(const records::DownloadProgress&)>;

// Downloads `url` through `client`, its transfer run on `blocking`.
// `expected_size` (at most `max_bytes`) is reserved up front and is the
// reports' total when the answer declares no length.
asio::awaitable<records::Result<std::vector<std::uint8_t>, PackageDownloadError>> download_package(
    asio::any_io_executor blocking, host::http::Client client, std::string url, std::uint64_t expected_size,
    std::uint64_t max_bytes, ProgressSink progress, const std::atomic<bool>& cancel);

}  // namespace core::platform::package
