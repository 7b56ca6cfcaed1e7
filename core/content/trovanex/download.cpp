/*
 * Fetches one listed package into a staging folder and hands it on only once its MD5 digest equals
 * the list's. download_client builds the HTTP client, which the other two functions borrow.
 * download_package repeats download_once, which derives the file name and request address, streams
 * the body, compares digests and then publishes the file. Each failure is turned into a
 * TrovanexError, and is_retryable reads that error to decide whether the loop goes on.
 */
#include "core/content/trovanex/download.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/content/staged_download.hpp"

namespace core::content::trovanex {
namespace {

using Kind = TrovanexError::Kind;

TrovanexError stage_write(std::filesystem::path path, std::error_code io) {
  TrovanexError error;
  error.kind = Kind::StageWrite;
  error.path = std::move(path);
  error.io = io;
  return error;
}

TrovanexError from_stream(StreamFailure failure) {
  switch (failure.kind) {
    case StreamFailure::Kind::CreateFile:
    case StreamFailure::Kind::WriteFile: return stage_write(std::move(failure.path), failure.io);
    case StreamFailure::Kind::Transfer: break;
  }
  TrovanexError error;
  if (failure.transfer.error == host::http::HttpError::Status) {
    error.kind = Kind::HttpStatus;
    // The status is a long and the field holds 16 bits, so it is clamped before the cast: 70000
    // becomes 65535 instead of wrapping to 4464.
    error.status = static_cast<std::uint16_t>(std::clamp<long>(failure.transfer.status, 0, 65535));
    return error;
  }
  error.kind = Kind::Request;
  error.request = std::move(failure.transfer);
  return error;
}

}  // namespace

records::Result<host::http::Client, TrovanexError> download_client(std::string ca_file) {
  auto client = host::http::Client::create(download_client_settings(std::move(ca_file)));
  if (!client) {
    TrovanexError error;
    error.kind = Kind::Request;
    error.request = client.error();
    return records::Err{std::move(error)};
  }
  return std::move(*client);
}

records::Result<install::StagedArchive, TrovanexError> download_once(const host::http::Client& client,
                                                                     const TrovanexEntry& entry,
                                                                     const std::filesystem::path& staging,
                                                                     const PackageProgress& progress) {
  // Name and address are checked before the folder is made, so an entry with a bad address leaves
  // nothing on disk.
  auto name = entry_file_name(entry);
  if (!name) return records::Err{name.error()};
  auto address = request_address(entry.url);
  if (!address) return records::Err{address.error()};
  std::error_code io;
  std::filesystem::create_directories(staging, io);
  if (io) return records::Err{stage_write(staging, io)};

  StreamSettings settings;
  settings.digest = DigestKind::Md5;
  settings.max_bytes = max_package_bytes;
  settings.progress = progress;
  auto body = stream_into_folder(client, *address, staging, settings);
  if (!body) return records::Err{from_stream(std::move(body).error())};

  Md5 received{};
  // The bytes are copied only when the lengths agree. The condition below tests the length again,
  // so a digest of another length counts as a mismatch whatever bytes it holds.
  if (body->digest.size() == received.size()) std::memcpy(received.data(), body->digest.data(), received.size());
  if (body->digest.size() != received.size() || received != entry.md5) {
    TrovanexError error;
    error.kind = Kind::Md5Mismatch;
    error.expected = entry.md5;
    error.received = received;
    return records::Err{std::move(error)};
  }
  const auto target = staging / *name;
  // Publishing comes after the digest check, so the final name never shows unproved bytes. A
  // failed move reports the target path.
  if (auto moved = body->file.publish(target); !moved) return records::Err{stage_write(target, moved.error().io)};
  return install::StagedArchive{target, std::move(*name)};
}

records::Result<install::StagedArchive, TrovanexError> download_package(const host::http::Client& client,
                                                                        const TrovanexEntry& entry,
                                                                        const std::filesystem::path& staging,
                                                                        const PackageProgress& progress,
                                                                        const retry::Sleeper& sleep) {
  // The sleeper needs a signal, and this one is local to the call: nothing in this function
  // cancels it.
  retry::CancelSignal never;
  for (std::size_t retries = 0;; ++retries) {
    auto result = download_once(client, entry, staging, progress);
    // The bound is tested before download_delays is indexed. With three delays there are at most
    // four attempts: retries 0, 1 and 2 may pause, and at 3 the fourth result is returned as it
    // is.
    if (result || retries >= download_delays.size() || !is_retryable(result.error())) return result;
    // An empty sleeper falls back to the signal's own sleep. A pause that reports false ends the
    // loop with the last attempt's error.
    if (!(sleep ? sleep(download_delays[retries], never) : never.sleep_for(download_delays[retries]))) return result;
  }
}

}  // namespace core::content::trovanex
