// Writing files so that no reader ever sees half of one.
//
// Replacing a file: the new contents go to a temporary file in the target's
// own folder, which is written, flushed to disk and then renamed over the
// target in one step. A reader sees the old file or the new one; a failure
// at any step leaves the target as it was and removes the temporary file.
// Where the file system has them, the temporary file is made without a name
// (O_TMPFILE), locked, written, and only then linked under its temporary
// name just before the rename; elsewhere it is created under that name
// (exclusively, with the mode the target needs) and locked at once.
//
// Every temporary file made here is named ".quillmar-tmp-" and six random
// letters or digits, and its writer holds a lock on it (`host/temporary.hpp`)
// until it is renamed, removed or, for a kept file, dropped by its owner. A
// writer killed in between leaves the file behind; each replacement first
// removes from its folder the temporary files that nobody holds locked.
//
// Keeping a file: a temporary file, written and flushed, is left under its
// temporary name for its owner to move into place later; the owner holds
// its lock (`KeptFile::lock`) until then.
//
// Moving without replacing: renameat2 with RENAME_NOREPLACE; where the file
// system lacks it, a hard link to the new name (which refuses an existing
// name) and then the removal of the old one.
//
// Every system call goes through `FileOps`, so that tests can make any step
// fail.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "host/temporary.hpp"
#include "records/result.hpp"

namespace host {

// The system calls of this facility. Each returns 0 (or a descriptor) on
// success and -1 with errno set on failure, as the system calls do.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int open_exclusive(const std::filesystem::path& path, unsigned mode);
  // A new file without a name in `folder` (O_TMPFILE), and its link under a
  // name (which refuses an existing one).
  virtual int open_unnamed(const std::filesystem::path& folder, unsigned mode);
  virtual int link_unnamed(int fd, const std::filesystem::path& to);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // RENAME_NOREPLACE; -1 with EINVAL or ENOSYS where the file system lacks it.
  virtual int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int link(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int unlink(const std::filesystem::path& path);
};

// The real system calls.
FileOps& system_file_ops();

// The modes of what holds the player's own data (the lists of servers, the
// installation id, the log, the install record): the player's alone.
inline constexpr unsigned private_file_mode = 0600;
inline constexpr unsigned private_folder_mode = 0700;

// Makes the folder `folder` and every missing folder above it with `mode`
// (before the umask); a folder that is there keeps its own mode. The
// system's error, else none.
std::error_code create_folders(const std::filesystem::path& folder, unsigned mode = private_folder_mode);

// The step at which a write failed.
enum class AtomicStep : std::uint8_t {
  Create,  // the temporary file could not be made; `path` is the folder
  Write,   // writing or flushing it failed; `path` is the target (or the kept file's folder)
  Move,    // the move onto the target failed, or the target is not a regular file; `path` is the target
};

struct AtomicFileError {
  AtomicStep step = AtomicStep::Create;
  std::filesystem::path path;
  std::error_code io;
};

// Replaces `target` with `contents`; `mode` is the new file's permission
// bits (before the umask). An existing target that is not a regular file (a
// folder, a device, a pipe) is refused with the Move step.
records::Result<void, AtomicFileError> replace_file_atomically(const std::filesystem::path& target,
                                                               std::string_view contents, unsigned mode = 0644,
                                                               FileOps& ops = system_file_ops());

// A kept temporary file: its full path, and the lock its owner holds while
// the file serves (dropping it makes the file a sweep's).
struct KeptFile {
  std::filesystem::path path;
  TemporaryLock lock;
};

// Writes `contents` to a new temporary file in `folder` and keeps it there.
// On failure nothing stays behind.
records::Result<KeptFile, AtomicFileError> write_kept_file(const std::filesystem::path& folder,
                                                           std::string_view contents, unsigned mode = 0644,
                                                           FileOps& ops = system_file_ops());

// A kept temporary file opened for its owner to fill: made exclusively in
// `folder` and left open for writing. The owner writes through the same
// `FileOps`, closes the descriptor and moves or removes the file, holding
// `lock` until then; nothing here flushes it.
struct OpenKeptFile {
  std::filesystem::path path;
  int fd = -1;
  TemporaryLock lock;
};
records::Result<OpenKeptFile, AtomicFileError> open_kept_file(const std::filesystem::path& folder, unsigned mode = 0600,
                                                              FileOps& ops = system_file_ops());

// Writes all of `size` bytes to `fd` through `ops` (retrying short writes and
// interruptions); the system error of the first failure, else none.
std::error_code write_all(FileOps& ops, int fd, const void* data, std::size_t size);

// Where a streamed kept file's bytes come from: fills the buffer and gives
// the number of bytes (0 at the end), or the read's error.
using ChunkSource = std::function<records::Result<std::size_t, std::error_code>(char* buffer, std::size_t size)>;

// As write_kept_file, with the contents read from `source` in chunks of
// `chunk` bytes, so that a file of any size streams through. A failed read
// or write gives the Write step with the temporary file's path.
records::Result<KeptFile, AtomicFileError> write_kept_file_from(const std::filesystem::path& folder,
                                                                const ChunkSource& source, std::size_t chunk = 8192,
                                                                unsigned mode = 0644, FileOps& ops = system_file_ops());

// As replace_file_atomically, with the contents read from `source` in
// chunks of `chunk` bytes (a file of any size streams through); the
// temporary file is made under its name and locked at once.
records::Result<void, AtomicFileError> replace_file_from(const std::filesystem::path& target, const ChunkSource& source,
                                                         std::size_t chunk = 1024 * 1024, unsigned mode = 0644,
                                                         FileOps& ops = system_file_ops());

// Moves a kept file onto `to` in one rename, replacing what has that name
// (a folder there makes it fail); the folder's entry is flushed after.
records::Result<void, AtomicFileError> move_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to,
                                                      FileOps& ops = system_file_ops());

// Moves `from` to `to` unless something already has that name (then the
// error is "file exists" and both stay as they were).
records::Result<void, AtomicFileError> move_without_replacing(const std::filesystem::path& from,
                                                              const std::filesystem::path& to,
                                                              FileOps& ops = system_file_ops());

}  // namespace host
