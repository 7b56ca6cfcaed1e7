/*
 * Puts new contents into a locked temporary file beside the target and moves it into place with
 * one rename. The two replacing functions share a course: refuse a target of the wrong kind, sweep
 * the folder, prepare the file, rename it, flush the folder. They differ in preparation, as whole
 * contents try a nameless file first while streamed contents always start under a temporary name.
 * The kept-file functions stop before the rename and hand path and lock to the caller. Errors
 * travel through errno, so each must be read before another call overwrites it, and the lock has
 * to outlive the rename or a sweep could take the file.
 */
#include "host/atomic_file.hpp"
#include "host/unique_fd.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace host {
namespace {

// Bounds both loops that look for a free temporary name, so a folder where every try collides ends
// in "file exists" instead of looping forever.
constexpr int name_attempts = 64;

// Has to run straight after the failed call: a close or unlink in between may replace errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::filesystem::path temporary_path(const std::filesystem::path& folder) {
  return folder / (std::string(temporary_file_prefix) + random_tail());
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  // A bare name such as "a.txt" has an empty parent path, which open would refuse, so it becomes
  // ".". Staying in the target's folder also keeps the later rename within one file system.
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

struct Temporary {
  std::filesystem::path path;
  // A plain number that nothing closes by itself: whoever receives the Temporary must close it,
  // while the lock is looked after separately.
  int fd = -1;
  TemporaryLock lock;
};

// A new temporary file in `folder`, locked from before anyone could take it
// for a dead writer's.
records::Result<Temporary, AtomicFileError> create_temporary(const std::filesystem::path& folder, unsigned mode,
                                                             FileOps& ops) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    Temporary temporary{temporary_path(folder), -1, {}};
    temporary.fd = ops.open_exclusive(temporary.path, mode);
    if (temporary.fd < 0) {
      // Only a taken name is worth another try; a missing folder or a denied permission would fail
      // the same way each time.
      if (errno == EEXIST) continue;
      return records::Err{AtomicFileError{AtomicStep::Create, folder, last_error()}};
    }
    auto lock = lock_new_entry(temporary.fd, temporary.path);
    if (lock) {
      temporary.lock = std::move(*lock);
      return temporary;
    }
    // Closed before either outcome below, so a retry does not leave one descriptor open per
    // attempt.
    ops.close(temporary.fd);
    // A sweep took the name first and removes what is there: a fresh name.
    if (lock.error() == std::errc::file_exists) continue;
    // For any other lock failure the name is still this function's own, so it is removed before
    // the error is reported.
    ops.unlink(temporary.path);
    return records::Err{AtomicFileError{AtomicStep::Create, folder, lock.error()}};
  }
  return records::Err{AtomicFileError{AtomicStep::Create, folder, std::make_error_code(std::errc::file_exists)}};
}

// Writes everything and flushes it to disk; closes the file in every case.
std::error_code write_and_close(FileOps& ops, int fd, std::string_view contents) {
  std::error_code failure = write_all(ops, fd, contents.data(), contents.size());
  if (!failure && ops.sync(fd) != 0) failure = last_error();
  // The close stands first in the condition so that it runs even after a failed write or sync. The
  // earliest failure is the one kept: if the write ran out of space and the close fails too, the
  // caller hears about the space.
  if (ops.close(fd) != 0 && !failure) failure = last_error();
  return failure;
}

void sync_folder(const std::filesystem::path& folder) {
  // Done as far as possible: the rename has already taken effect by now, so a folder that cannot
  // be opened or flushed does not turn the result into a failure.
  if (const UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; dir) (void)::fsync(dir.get());
}

// A replacement's temporary file, written, flushed and named, and the
// descriptor that holds its lock until the rename is done.
struct Prepared {
  std::filesystem::path path;
  TemporaryLock lock;
};

// A second descriptor of the same open file, locked: the lock stays while
// the writer's own descriptor is closed before the rename.
TemporaryLock locked_copy(int fd) {
  // A duplicate shares the open file description, and flock belongs to that description, not to
  // the descriptor number. Closing the writer's `fd` therefore leaves the lock in force for as
  // long as this copy is open.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {};
  if (::flock(copy, LOCK_EX | LOCK_NB) != 0) {
    ::close(copy);
    return {};
  }
  return TemporaryLock(copy);
}

// The file made without a name, written, then linked under a temporary
// name: none when the file system (or the process's view of /proc) cannot.
std::optional<records::Result<Prepared, AtomicFileError>> prepare_unnamed(const std::filesystem::path& folder,
                                                                          const std::filesystem::path& target,
                                                                          std::string_view contents, unsigned mode,
                                                                          FileOps& ops) {
  const int fd = ops.open_unnamed(folder, mode);
  // Whatever the reason, the named way is tried next; if the folder itself is at fault, that
  // attempt reports the error.
  if (fd < 0) return std::nullopt;
  // Locked while it has no name yet: no sweep ever sees it unlocked.
  TemporaryLock lock = locked_copy(fd);
  if (!lock.held()) {
    ops.close(fd);
    return std::nullopt;
  }
  // A write failure is a final answer, not "none": falling back would only write the same contents
  // again. No unlink is needed, because the file has no name yet.
  if (const auto failure = write_and_close(ops, fd, contents))
    return records::Result<Prepared, AtomicFileError>(
        records::Err{AtomicFileError{AtomicStep::Write, target, failure}});
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    auto path = temporary_path(folder);
    // The writer's `fd` is closed by now, so the link goes through the lock's descriptor, which
    // still refers to the same file.
    if (ops.link_unnamed(lock.descriptor(), path) == 0)
      return records::Result<Prepared, AtomicFileError>(Prepared{std::move(path), std::move(lock)});
    // Linking is not possible here, so the finished file is given up and the caller writes the
    // contents afresh under a name.
    if (errno != EEXIST) return std::nullopt;
  }
  return records::Result<Prepared, AtomicFileError>(
      records::Err{AtomicFileError{AtomicStep::Create, folder, std::make_error_code(std::errc::file_exists)}});
}

// The file created under its temporary name, locked, then written.
records::Result<Prepared, AtomicFileError> prepare_named(const std::filesystem::path& folder,
                                                         const std::filesystem::path& target, std::string_view contents,
                                                         unsigned mode, FileOps& ops) {
  auto temporary = create_temporary(folder, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  if (const auto failure = write_and_close(ops, temporary->fd, contents)) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, target, failure}};
  }
  return Prepared{std::move(temporary->path), std::move(temporary->lock)};
}

}  // namespace

// Advances by what each call accepted: with 10 bytes to write and 4 taken, the next call starts at
// offset 4 with 6 left. A size of zero succeeds without calling write.
std::error_code write_all(FileOps& ops, int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t written = ops.write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // No progress and no errno to report; without this exit the loop could spin forever.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

int FileOps::open_exclusive(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL produces the EEXIST on which create_temporary picks another name. O_CLOEXEC keeps a
  // started program from inheriting the descriptor, and with it the flock.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}
int FileOps::open_unnamed(const std::filesystem::path& folder, unsigned mode) {
  // O_EXCL is left out on purpose here: combined with O_TMPFILE it would forbid linking the file
  // to a name later.
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
}
int FileOps::link_unnamed(int fd, const std::filesystem::path& to) {
  // The way to name such a file without special privileges.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link to the open file; without AT_SYMLINK_FOLLOW, linkat would
  // try to link that entry itself.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}
ssize_t FileOps::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileOps::sync(int fd) { return ::fsync(fd); }
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str());
}
int FileOps::rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}
int FileOps::link(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::link(from.c_str(), to.c_str());
}
int FileOps::unlink(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

// Recurses upward until a folder exists, then creates on the way back. For "a/b/c" with only "a"
// present, the calls for "a/b/c" and "a/b" find nothing, "a" ends the recursion, and "a/b" is made
// before "a/b/c".
std::error_code create_folders(const std::filesystem::path& folder, unsigned mode) {
  if (folder.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
  }
  // Only "not there" leads to creation; a denied search or a file in the middle of the path is
  // reported as it is.
  if (errno != ENOENT) return last_error();
  // The missing ones from the top down; one made meanwhile by someone else
  // counts as there.
  const std::filesystem::path parent = folder.parent_path();
  // Two ends for the recursion: a single relative name has an empty parent, and the root is its
  // own parent.
  if (!parent.empty() && parent != folder) {
    if (const auto above = create_folders(parent, mode)) return above;
  }
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return last_error();
  return {};
}

FileOps& system_file_ops() {
  static FileOps ops;  // no state of its own
  return ops;
}

records::Result<void, AtomicFileError> replace_file_atomically(const std::filesystem::path& target,
                                                               std::string_view contents, unsigned mode, FileOps& ops) {
  // Only a regular file (or a link, which the move replaces, not follows) is
  // ever replaced: never a folder, a device or a pipe.
  struct stat st {};
  // A failed lstat passes on, since a target that does not exist yet is an ordinary first write.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return records::Err{AtomicFileError{AtomicStep::Move, target, std::make_error_code(std::errc::invalid_argument)}};

  const std::filesystem::path folder = folder_of(target);
  // What killed writers left in the folder goes first.
  sweep_temporaries(folder, std::span(&temporary_file_pattern, 1));

  std::optional<Prepared> prepared;
  // Three outcomes: none leads to the named way, an error inside ends the replacement, and a value
  // is ready for the rename.
  if (auto unnamed = prepare_unnamed(folder, target, contents, mode, ops)) {
    if (!*unnamed) return records::Err{unnamed->error()};
    prepared = std::move(**unnamed);
  } else {
    auto named = prepare_named(folder, target, contents, mode, ops);
    if (!named) return records::Err{named.error()};
    prepared = std::move(*named);
  }

  if (ops.rename(prepared->path, target) != 0) {
    // Saved before the unlink, which may set errno itself.
    const auto failure = last_error();
    ops.unlink(prepared->path);
    return records::Err{AtomicFileError{AtomicStep::Move, target, failure}};
  }
  // The rename itself reaches the disk with the folder's entry.
  sync_folder(folder);
  return {};
}

records::Result<void, AtomicFileError> replace_file_from(const std::filesystem::path& target, const ChunkSource& source,
                                                         std::size_t chunk, unsigned mode, FileOps& ops) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return records::Err{AtomicFileError{AtomicStep::Move, target, std::make_error_code(std::errc::invalid_argument)}};
  const std::filesystem::path folder = folder_of(target);
  sweep_temporaries(folder, std::span(&temporary_file_pattern, 1));
  auto kept = write_kept_file_from(folder, source, chunk, mode, ops);
  if (!kept) {
    AtomicFileError failure = kept.error();
    // The streaming helper knows only its temporary file, so a Write failure is given the target's
    // path here; a Create failure keeps the folder.
    if (failure.step == AtomicStep::Write) failure.path = target;
    return records::Err{std::move(failure)};
  }
  // `kept` stays in scope past this call, so its lock covers the temporary name until the rename
  // is done.
  if (ops.rename(kept->path, target) != 0) {
    const auto failure = last_error();
    ops.unlink(kept->path);
    return records::Err{AtomicFileError{AtomicStep::Move, target, failure}};
  }
  sync_folder(folder);
  return {};
}

records::Result<KeptFile, AtomicFileError> write_kept_file(const std::filesystem::path& folder,
                                                           std::string_view contents, unsigned mode, FileOps& ops) {
  auto temporary = create_temporary(folder, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  if (const auto failure = write_and_close(ops, temporary->fd, contents)) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, folder, failure}};
  }
  return KeptFile{std::move(temporary->path), std::move(temporary->lock)};
}

records::Result<OpenKeptFile, AtomicFileError> open_kept_file(const std::filesystem::path& folder, unsigned mode,
                                                              FileOps& ops) {
  auto temporary = create_temporary(folder, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  // The descriptor passes to the caller still open, with nothing written.
  return OpenKeptFile{std::move(temporary->path), temporary->fd, std::move(temporary->lock)};
}

records::Result<KeptFile, AtomicFileError> write_kept_file_from(const std::filesystem::path& folder,
                                                                const ChunkSource& source, std::size_t chunk,
                                                                unsigned mode, FileOps& ops) {
  auto temporary = create_temporary(folder, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  // A chunk of zero would give the source no room, and its answer of 0 bytes would pass for the
  // end of the data.
  std::string buffer(chunk == 0 ? 8192 : chunk, '\0');
  std::error_code failure;
  for (;;) {
    auto got = source(buffer.data(), buffer.size());
    if (!got) {
      failure = got.error();
      break;
    }
    if (*got == 0) break;
    // Writes only what was filled in. With 8192-byte chunks filled whenever possible, 20000 bytes
    // arrive as 8192, 8192 and 3616, and then 0 ends the loop. The source must never report more
    // than the size it was given.
    failure = write_all(ops, temporary->fd, buffer.data(), *got);
    if (failure) break;
  }
  // A failed read also skips the flush, as the file is about to be removed.
  if (!failure && ops.sync(temporary->fd) != 0) failure = last_error();
  if (ops.close(temporary->fd) != 0 && !failure) failure = last_error();
  if (failure) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, temporary->path, failure}};
  }
  return KeptFile{std::move(temporary->path), std::move(temporary->lock)};
}

records::Result<void, AtomicFileError> move_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to, FileOps& ops) {
  // On failure `from` is left in place, still its owner's to retry or remove.
  if (ops.rename(from, to) != 0) return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  sync_folder(folder_of(to));
  return {};
}

records::Result<void, AtomicFileError> move_without_replacing(const std::filesystem::path& from,
                                                              const std::filesystem::path& to, FileOps& ops) {
  if (ops.rename_noreplace(from, to) == 0) {
    sync_folder(folder_of(to));
    return {};
  }
  // These three mean the flag or the call is not supported. Any other error, such as an existing
  // name, is the real answer and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  // No RENAME_NOREPLACE here: a hard link refuses an existing name as well.
  // Only a regular file is moved this way.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  // Hard links to folders are refused by the system, so this way is closed to everything but
  // regular files.
  if (!S_ISREG(st.st_mode))
    return records::Err{
        AtomicFileError{AtomicStep::Move, to, std::make_error_code(std::errc::operation_not_supported)}};
  if (ops.link(from, to) != 0) return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  // Between the link and this removal both names lead to the same file; the move counts only once
  // the old one is gone.
  if (ops.unlink(from) != 0) {
    const auto failure = last_error();
    ops.unlink(to);  // back to where it was: only the old name
    return records::Err{AtomicFileError{AtomicStep::Move, to, failure}};
  }
  sync_folder(folder_of(to));
  return {};
}

}  // namespace host
