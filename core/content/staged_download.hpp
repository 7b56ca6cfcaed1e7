// Streaming one download into a staging folder: the body goes piece by piece
// into a kept temporary file (".quillmar-tmp-" and six random characters,
// locked while it is held, made only once the answer was accepted) while a digest (MD5 or SHA-256) runs over
// it, so that a package of any size costs a buffer, not its size. The file
// is removed when its holder drops it without publishing it; publishing
// moves it to its final name without replacing anything there.
//
// One attempt, no retry: the moh-db download and the Trovanex package
// download each wrap it in their own retry loop and error vocabulary.
// Blocking: run it on the blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "host/atomic_file.hpp"
#include "host/http/client.hpp"
#include "host/temporary.hpp"
#include "records/result.hpp"

namespace core::content {

enum class DigestKind : std::uint8_t { Md5, Sha256 };

// The limits of one package download attempt: connecting, silence (no byte
// received), and the whole attempt. A package may take long; a dead
// connection may not.
inline constexpr std::chrono::milliseconds download_connect_timeout{15'000};
inline constexpr std::chrono::milliseconds download_silence_timeout{30'000};
inline constexpr std::chrono::milliseconds download_attempt_timeout{30 * 60'000};

// The content user agent and the limits above; `ca_file` is `tls.ca_file`.
host::http::ClientSettings download_client_settings(std::string ca_file);

// The transport's receive buffer for package downloads: fewer, larger pieces.
inline constexpr std::size_t download_piece_bytes = 256 * 1024;

// The bytes between two progress reports of a download.
inline constexpr std::uint64_t progress_step_bytes = 256 * 1024;

// Which running counts are reported: 0 (each attempt's start) and then the
// first count at or beyond the last reported one plus 256 KiB.
class ProgressStep {
 public:
  bool due(std::uint64_t received) {
    const std::uint64_t next =
        last_ > UINT64_MAX - progress_step_bytes ? UINT64_MAX : last_ + progress_step_bytes;
    if (received != 0 && received < next) return false;
    last_ = received;
    return true;
  }

 private:
  std::uint64_t last_ = 0;
};

// A kept temporary file and its lock, removed when dropped unless published.
class StagingFile {
 public:
  StagingFile() = default;
  StagingFile(std::filesystem::path path, host::FileOps& ops, host::TemporaryLock lock)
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
  records::Result<void, host::AtomicFileError> publish(const std::filesystem::path& target);
  void discard();

 private:
  std::filesystem::path path_;
  host::FileOps* ops_ = nullptr;
  host::TemporaryLock lock_;
};

struct StreamedBody {
  StagingFile file;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> declared_length;
  std::string digest;  // the raw digest bytes (16 or 32)
};

struct StreamFailure {
  enum class Kind : std::uint8_t {
    Transfer,    // `transfer` says why (a refused status, TooLarge, Cancelled, ...)
    CreateFile,  // the temporary file could not be made; `path` is the folder
    WriteFile,   // writing or closing it failed; `path` is the temporary file
  };
  Kind kind = Kind::Transfer;
  host::http::HttpFailure transfer;
  std::filesystem::path path;
  std::error_code io;
};

struct StreamSettings {
  DigestKind digest = DigestKind::Sha256;
  // The body's cap: a larger declared length fails before the file is made,
  // a body that passes it stops at the piece that crosses it (TooLarge).
  std::uint64_t max_bytes = 0;
  const std::atomic<bool>* cancel = nullptr;
  // Called with 0 once the file is open (before any byte), then after each
  // piece has been hashed and written, with the running count; the answer's
  // declared length beside it.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> declared)> progress;
  host::FileOps* ops = nullptr;  // none: the system's
};

// GET `url` with the client's User-Agent also set on the request.
records::Result<StreamedBody, StreamFailure> stream_into_folder(const host::http::Client& client, const std::string& url,
                                                                const std::filesystem::path& folder,
                                                                const StreamSettings& settings);

// The system temporary folder: $TMPDIR when it names an absolute folder,
// else /tmp.
std::filesystem::path system_temporary_folder();

// A staging folder's name: this prefix and six random letters or digits.
inline constexpr std::string_view staging_folder_prefix = ".quillmar-staging-";
bool is_staging_folder_name(std::string_view name);
inline constexpr host::TemporaryPattern staging_folder_pattern{host::TemporaryPattern::Kind::Folder,
                                                               &is_staging_folder_name};

// Removes from `root` the staging folders that no live install holds: what
// killed installs left. Gives how many went.
std::size_t sweep_staging_folders(const std::filesystem::path& root = system_temporary_folder());

// A fresh private folder (mode 0700) in `root`, locked while it lives and
// removed with everything in it when dropped. What killed installs left in
// `root` is removed first.
class StagingFolder {
 public:
  static records::Result<StagingFolder, std::error_code> create(
      const std::filesystem::path& root = system_temporary_folder());

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  explicit StagingFolder(host::TemporaryFolder folder) : folder_(std::move(folder)) {}
  host::TemporaryFolder folder_;
};

}  // namespace core::content
