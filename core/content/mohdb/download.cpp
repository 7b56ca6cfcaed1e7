/*
 * Downloads one catalogue package into a folder and returns its path, name and SHA-256 digest.
 * download_file repeats attempt, which checks the name and address, streams the body, compares its
 * size and only then publishes it under its final name. Each failure becomes a MohdbError, whose
 * kind decides whether the loop pauses and tries again. A cancel signal is watched before
 * attempts, during the stream and in the pauses; download_file_on runs the same loop on a blocking
 * executor.
 */
#include "core/content/mohdb/download.hpp"

#include <utility>

#include "core/content/staged_download.hpp"
#include "core/install/package_rules.hpp"
#include "host/run_blocking.hpp"

namespace core::content::mohdb {
namespace {

using Kind = MohdbError::Kind;

MohdbError stage_write(std::filesystem::path path, std::error_code io) {
  MohdbError error;
  error.kind = Kind::StageWrite;
  error.path = std::move(path);
  error.io = io;
  return error;
}

// Made through error_from_transport, as for a transfer stopped midway, so a cancel between
// attempts takes the same form.
MohdbError cancelled() {
  host::http::HttpFailure failure;
  failure.error = host::http::HttpError::Cancelled;
  return error_from_transport(failure);
}

MohdbError size_mismatch(std::uint64_t published, std::uint64_t got) {
  MohdbError error;
  error.kind = Kind::SizeMismatch;
  error.published = published;
  error.got = got;
  return error;
}

MohdbError from_stream(const StreamFailure& failure, std::uint64_t published) {
  switch (failure.kind) {
    case StreamFailure::Kind::CreateFile:
    case StreamFailure::Kind::WriteFile: return stage_write(failure.path, failure.io);
    case StreamFailure::Kind::Transfer: break;
  }
  // The cap is the published size, so a body over it is a wrong size rather than a transport
  // fault.
  if (failure.transfer.error == host::http::HttpError::TooLarge)
    return size_mismatch(published, failure.transfer.bytes);
  return error_from_transport(failure.transfer);
}

records::Result<StagedArchive, MohdbError> attempt(const MohdbClient& client, const catalogue::InstallableFile& file,
                                                   const std::filesystem::path& folder,
                                                   const DownloadProgress& on_progress,
                                                   const retry::CancelSignal& cancel) {
  // Checked before the folder or the network is touched, because the name is later joined to the
  // folder to form the target path.
  if (auto name = install::check_package_file_name(file.filename); !name) {
    MohdbError error;
    error.kind = Kind::Archive;
    error.archive = name.error();
    return records::Err{std::move(error)};
  }
  // The address comes from the catalogue's answer: it is read and
  // re-serialised here, never handed on raw.
  auto address = download_address(file.download_url);
  if (!address) return records::Err{address.error()};
  std::error_code io;
  std::filesystem::create_directories(folder, io);
  if (io) return records::Err{stage_write(folder, io)};

  StreamSettings settings;
  settings.digest = DigestKind::Sha256;
  // With 1000 bytes published, a longer body fails in the stream as TooLarge, while one of 900
  // ends normally and is caught by the comparison below.
  settings.max_bytes = file.size;
  settings.cancel = &cancel.flag();
  settings.progress = on_progress;
  auto body = stream_into_folder(client.http, *address, folder, settings);
  if (!body) return records::Err{from_stream(body.error(), file.size)};
  // Must stay ahead of publish, so that a short body does not appear under the target name.
  if (body->received != file.size) return records::Err{size_mismatch(file.size, body->received)};

  const auto target = folder / file.filename;
  if (auto moved = body->file.publish(target); !moved) return records::Err{stage_write(target, moved.error().io)};
  return StagedArchive{target, file.filename, lower_hex(body->digest)};
}

}  // namespace

records::Result<MohdbClient, MohdbError> download_client(std::string ca_file) {
  auto http = host::http::Client::create(download_client_settings(std::move(ca_file)));
  if (!http) {
    MohdbError error;
    error.kind = Kind::ConfigureClient;
    error.cause = http.error();
    return records::Err{std::move(error)};
  }
  MohdbClient client{std::move(*http), {}, {}, retry::timer_pause, {}, retry::cancellable_sleep};
  // Three delays allow up to four attempts.
  client.retry_delays = {retry::Delay{1000}, retry::Delay{3000}, retry::Delay{10000}};
  return client;
}

records::Result<StagedArchive, MohdbError> download_file(const MohdbClient& client,
                                                         const catalogue::InstallableFile& file,
                                                         const std::filesystem::path& folder,
                                                         const DownloadProgress& on_progress,
                                                         retry::CancelSignal& cancel) {
  // The count of retries is also the index of the next delay. With three delays, failures 1 to 3
  // are each followed by a pause, and the fourth is returned.
  for (std::size_t retries = 0;; ++retries) {
    if (cancel.fired()) return records::Err{cancelled()};
    auto result = attempt(client, file, folder, on_progress, cancel);
    // A finished download is returned even if a cancel arrived meanwhile; a failure after a cancel
    // is returned without a pause or another attempt.
    if (result || cancel.fired()) return result;
    if (retries >= client.retry_delays.size() || !is_retryable(result.error())) return result;
    // An empty sleeper would throw when called, so a default stands in. The conditional yields a
    // temporary, which the const reference keeps alive for this round.
    const auto& sleep = client.sleep ? client.sleep : retry::Sleeper(retry::cancellable_sleep);
    // A false result means the pause was cut short by the cancel.
    if (!sleep(client.retry_delays[retries], cancel)) return records::Err{cancelled()};
  }
}

asio::awaitable<records::Result<StagedArchive, MohdbError>> download_file_on(
    asio::any_io_executor blocking, MohdbClient client, catalogue::InstallableFile file, std::filesystem::path folder,
    DownloadProgress on_progress, std::shared_ptr<retry::CancelSignal> cancel) {
  // A caller may pass null; the signal made here never fires but makes the dereference below
  // valid.
  if (!cancel) cancel = std::make_shared<retry::CancelSignal>();
  // The lambda refers to the coroutine's own by-value parameters, which stay alive in its frame
  // until the awaited work ends.
  co_return co_await host::run_blocking<records::Result<StagedArchive, MohdbError>>(
      std::move(blocking), [&] { return download_file(client, file, folder, on_progress, *cancel); });
}

// The kind alone is not enough, since other network failures share it; the cause tells them apart.
bool is_cancelled(const MohdbError& error) {
  return error.kind == Kind::Network && error.cause && error.cause->error == host::http::HttpError::Cancelled;
}

}  // namespace core::content::mohdb
