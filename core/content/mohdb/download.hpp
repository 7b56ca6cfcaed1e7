// The moh-db download of one published package, shared by the catalogue
// install and the join's map installs: attempts with the client's retry
// delays (1 s, 3 s, 10 s), each streaming the body into a temporary file of
// the download folder while SHA-256 runs over it, and the finished file
// moved to the folder joined with its published name (never over an
// existing file).
//
// Limits of one attempt: 15 s to connect, 30 s of silence, 30 minutes in
// all (`download_client`). The body may not pass the published size: the
// attempt stops at the piece that crosses it (or before the body, for a
// larger declared length) with SizeMismatch, which is not retried; a
// shorter body is retried. The published address is read as a browser reads
// it and sent percent-encoded (`download_address`): only http and https, and
// anything else is refused before a request, without a retry.
//
// The cancel stops a transfer within 100 ms, cuts a retry wait short, and
// is seen before the first request when fired earlier; the result is then
// the Network error whose cause is Cancelled (`is_cancelled`), and no
// temporary file remains.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/content/catalogue/entries.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "core/retry/cancel_signal.hpp"

namespace core::content::mohdb {

// A downloaded package waiting to be verified and installed.
struct StagedArchive {
  std::filesystem::path path;  // the download folder joined with `filename`
  std::string filename;
  std::string sha256;  // of the bytes received, 64 lower-case hex digits
};

// The client of package downloads (core::content::download_client_settings); `ca_file` is the
// `tls.ca_file` setting. Fails with ConfigureClient.
records::Result<MohdbClient, MohdbError> download_client(std::string ca_file = {});

// Called with 0 once in each attempt that reaches the body (the temporary
// file open), then after each piece is hashed and written, with that
// attempt's running count; beside it the answer's declared length.
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> declared)>;

// Blocking: run it on the blocking pool (or use download_file_on).
records::Result<StagedArchive, MohdbError> download_file(const MohdbClient& client,
                                                         const catalogue::InstallableFile& file,
                                                         const std::filesystem::path& folder,
                                                         const DownloadProgress& on_progress,
                                                         retry::CancelSignal& cancel);

// The same on `blocking`, the awaiting coroutine suspended meanwhile.
asio::awaitable<records::Result<StagedArchive, MohdbError>> download_file_on(
    asio::any_io_executor blocking, MohdbClient client, catalogue::InstallableFile file, std::filesystem::path folder,
    DownloadProgress on_progress, std::shared_ptr<retry::CancelSignal> cancel);

// Whether the error is the one a fired cancel gives.
bool is_cancelled(const MohdbError& error);

}  // namespace core::content::mohdb
