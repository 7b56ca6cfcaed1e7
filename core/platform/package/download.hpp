// The bounded download of an engine package into a staging file: one GET,
// the status and the declared length judged before any body byte, the body
// streamed under a byte cap into a locked temporary file in a fresh staging
// folder (`host/staged_download`) while its SHA-256 runs over it, and the
// caller's cancel flag read before the request, after the head, after every
// piece the transport hands over and at least every 100 ms while the
// transfer waits on a silent peer. Progress is reported before the request,
// after the head, and then per 256 KiB received (a TLS transport hands over
// 16 KiB records, so 128 MiB make hundreds of reports, not thousands), the
// last report at the end of the body. Whatever the package's size, it costs
// a few buffers of memory, not its size.
//
// The staging folder (".quillmar-staging-" and six random characters, in the
// system's temporary folder) is locked while the package lives and removed
// with its file when the package is dropped, also on every failure and on a
// cancel; a killed download leaves it unlocked, for the next staging or the
// start-up sweep. Nothing is retried; the caller checks the size and digest
// against the published ones.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "host/http/client.hpp"
#include "host/staged_download.hpp"
#include "records/progress.hpp"
#include "records/result.hpp"

namespace core::platform::package {

// The transport's receive buffer, and the bytes between two progress
// reports.
inline constexpr std::size_t download_piece_bytes = 256 * 1024;

struct PackageDownloadError {
  enum class Kind : std::uint8_t {
    Request,    // the request could not be made, or the body could not be read; `cause` says why
    Status,     // the final answer's status was outside 200-299
    TooLarge,   // the declared length, or the bytes received, passed the cap
    Cancelled,  // the cancel flag was found set
    Staging,    // the staging folder or file could not be made or written at `path`, with `io`
  };
  Kind kind = Kind::Request;
  std::uint16_t status = 0;       // Status
  std::uint64_t bytes = 0;        // TooLarge
  host::http::HttpFailure cause;  // Request
  std::filesystem::path path;     // Staging
  std::error_code io;             // Staging
};

// A downloaded package: its file in its own staging folder, both removed
// when this goes.
struct DownloadedPackage {
  host::StagingFolder folder;
  host::StagingFile file;  // after the folder: removed before it
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits

  const std::filesystem::path& path() const { return file.path(); }
};

using ProgressSink = std::function<void(const records::DownloadProgress&)>;

// Downloads `url` through `client`, its transfer run on `blocking`, into a
// staging folder made in `staging_root`. `expected_size` (at most
// `max_bytes`) is the reports' total when the answer declares no length.
asio::awaitable<records::Result<DownloadedPackage, PackageDownloadError>> download_package(
    asio::any_io_executor blocking, host::http::Client client, std::string url, std::uint64_t expected_size,
    std::uint64_t max_bytes, ProgressSink progress, const std::atomic<bool>& cancel,
    std::filesystem::path staging_root = host::system_temporary_folder());

}  // namespace core::platform::package
