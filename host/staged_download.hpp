// Streaming one download into a staging folder: the body goes in blocks of
// 1 MiB into a kept temporary file (".quillmar-tmp-" and six random characters,
// locked while it is held, made only once the answer was accepted) while a
// digest (MD5, SHA-256 or BLAKE2b-512) runs over it, so that a package of
// any size costs a few buffers, not its size. The file is removed when its
// holder drops it without publishing it; publishing moves it to its final
// name without replacing anything there.
//
// One attempt, no retry: the content downloads wrap it in their own retry
// loop and error vocabulary; the engine packages and the self-update take
// it as it is. Blocking: run it on the blocking pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/atomic_file.hpp"
#include "host/http/client.hpp"
#include "host/temporary.hpp"
#include "records/result.hpp"

namespace host {

enum class DigestKind : std::uint8_t { Md5, Sha256, Blake2b512 };

// The transport's receive buffer for package downloads: fewer, larger pieces.
inline constexpr std::size_t download_piece_bytes = 256 * 1024;

// A kept temporary file and its lock, removed when dropped unless published.
class StagingFile {
 public:
  StagingFile() = default;
  StagingFile(std::filesystem::path path, FileOps& ops, TemporaryLock lock)
      : path_(std::move(path)), ops_(&ops), lock_(std::move(lock)) {}
  StagingFile(StagingFile&& other) noexcept
      : path_(std::move(other.path_)), ops_(other.ops_), lock_(std::move(other.lock_)) {
    other.path_.clear();
  }
  StagingFile& operator=(StagingFile&& other) noexcept;
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile() { discard(); }

  const std::filesystem::path& path() const { return path_; }
  // Moves the file to `target` unless something has that name; on failure
  // the file is removed.
  records::Result<void, AtomicFileError> publish(const std::filesystem::path& target);
  void discard();

 private:
  std::filesystem::path path_;
  FileOps* ops_ = nullptr;
  TemporaryLock lock_;
};

struct StreamedBody {
  StagingFile file;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> declared_length;
  std::string digest;  // the raw digest bytes (16, 32 or 64)
};

struct StreamFailure {
  enum class Kind : std::uint8_t {
    Transfer,    // `transfer` says why (a refused status, TooLarge, Cancelled, ...)
    CreateFile,  // the temporary file could not be made; `path` is the folder
    WriteFile,   // writing or closing it failed; `path` is the temporary file
  };
  Kind kind = Kind::Transfer;
  http::HttpFailure transfer;
  std::filesystem::path path;
  std::error_code io;
};

struct StreamSettings {
  DigestKind digest = DigestKind::Sha256;
  // The body's cap: a larger declared length fails before the file is made,
  // a body that passes it stops at the piece that crosses it (TooLarge).
  std::uint64_t max_bytes = 0;
  // Read by the transfer while it waits, and after the head and every
  // piece: set, the transfer stops (Transfer, Cancelled).
  const std::atomic<bool>* cancel = nullptr;
  // Called with 0 once the file is open (before any byte), then after each
  // piece has been received, with the running count (its writing and hashing
  // follow a few MiB behind, on a thread of their own); the answer's
  // declared length beside it.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> declared)> progress;
  FileOps* ops = nullptr;  // none: the system's
  // Sent beside the User-Agent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Only https: the address and every redirect (see http::Request).
  bool https_only = false;
  std::size_t receive_buffer = download_piece_bytes;
};

// GET `url` with the client's User-Agent also set on the request.
records::Result<StreamedBody, StreamFailure> stream_into_folder(const http::Client& client, const std::string& url,
                                                                const std::filesystem::path& folder,
                                                                const StreamSettings& settings);

// The system temporary folder: $TMPDIR when it names an absolute folder,
// else /tmp.
std::filesystem::path system_temporary_folder();

// A staging folder's name: this prefix and six random letters or digits.
inline constexpr std::string_view staging_folder_prefix = ".quillmar-staging-";
bool is_staging_folder_name(std::string_view name);
inline constexpr TemporaryPattern staging_folder_pattern{TemporaryPattern::Kind::Folder, &is_staging_folder_name};

// Removes from `root` the staging folders that no live install holds: what
// killed installs left. Gives how many went.
std::size_t sweep_staging_folders(const std::filesystem::path& root = system_temporary_folder());

// A fresh private folder (mode 0700) in `root`, locked while it lives and
// removed with everything in it when dropped. What killed installs left in
// `root` is removed first.
class StagingFolder {
 public:
  // None: holds nothing (the empty state a moved-from result may take).
  StagingFolder() = default;
  static records::Result<StagingFolder, std::error_code> create(
      const std::filesystem::path& root = system_temporary_folder());

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  explicit StagingFolder(TemporaryFolder folder) : folder_(std::move(folder)) {}
  TemporaryFolder folder_;
};

}  // namespace host
