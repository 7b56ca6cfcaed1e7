#include "host/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace host {
namespace {

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view temporary_mark = ".tmp";
constexpr std::size_t random_length = 6;
constexpr std::size_t name_max = 255;
constexpr int name_attempts = 64;
// A named temporary file this old that nobody holds locked is a dead
// writer's: the only unlocked moment of a live one is between its creation
// and its lock.
constexpr std::time_t stale_seconds = 60;
// The folder entries looked at for stale temporary files, at most.
constexpr int folder_entry_limit = 10'000;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The start of a replacement's temporary names for the target: "." and the
// target's name (shortened so that the whole name stays within the system's
// limit), then ".tmp".
std::string temporary_prefix(std::string_view target_name) {
  std::string prefix = ".";
  prefix += target_name.substr(0, name_max - 1 - temporary_mark.size() - random_length);
  prefix += temporary_mark;
  return prefix;
}

bool is_random_tail(std::string_view tail) {
  if (tail.size() != random_length) return false;
  for (char c : tail)
    if (letters.find(c) == std::string_view::npos) return false;
  return true;
}

std::mt19937_64 seeded_random() {
  std::random_device seed;
  return std::mt19937_64((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
}

std::string random_name(std::mt19937_64& random, std::string_view prefix) {
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string name(prefix);
  for (std::size_t i = 0; i < random_length; ++i) name += letters[pick(random)];
  return name;
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

struct Temporary {
  std::filesystem::path path;
  int fd = -1;
};

records::Result<Temporary, AtomicFileError> create_temporary(const std::filesystem::path& folder,
                                                             std::string_view prefix, unsigned mode, FileOps& ops) {
  auto random = seeded_random();
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    Temporary temporary{folder / random_name(random, prefix), -1};
    temporary.fd = ops.open_exclusive(temporary.path, mode);
    if (temporary.fd >= 0) return temporary;
    if (errno != EEXIST) return records::Err{AtomicFileError{AtomicStep::Create, folder, last_error()}};
  }
  return records::Err{AtomicFileError{AtomicStep::Create, folder, std::make_error_code(std::errc::file_exists)}};
}

// Writes everything and flushes it to disk; closes the file in every case.
std::error_code write_and_close(FileOps& ops, int fd, std::string_view contents) {
  std::error_code failure = write_all(ops, fd, contents.data(), contents.size());
  if (!failure && ops.sync(fd) != 0) failure = last_error();
  if (ops.close(fd) != 0 && !failure) failure = last_error();
  return failure;
}

void sync_folder(const std::filesystem::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

// A replacement's temporary file, written, flushed and named, and the
// descriptor that holds its lock until the rename is done.
struct Prepared {
  std::filesystem::path path;
  Descriptor lock;
  bool unnamed = false;
};

// A second descriptor of the same open file, locked: the lock stays while
// the writer's own descriptor is closed before the rename.
Descriptor locked_copy(int fd) {
  Descriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (lock.get() >= 0) (void)::flock(lock.get(), LOCK_EX);
  return lock;
}

// The file made without a name, written, then linked under a temporary
// name: none when the file system (or the process's view of /proc) cannot.
std::optional<records::Result<Prepared, AtomicFileError>> prepare_unnamed(const std::filesystem::path& folder,
                                                                          std::string_view prefix,
                                                                          const std::filesystem::path& target,
                                                                          std::string_view contents, unsigned mode,
                                                                          FileOps& ops) {
  const int fd = ops.open_unnamed(folder, mode);
  if (fd < 0) return std::nullopt;
  Descriptor lock = locked_copy(fd);
  if (lock.get() < 0) {
    ops.close(fd);
    return std::nullopt;
  }
  if (const auto failure = write_and_close(ops, fd, contents))
    return records::Result<Prepared, AtomicFileError>(
        records::Err{AtomicFileError{AtomicStep::Write, target, failure}});
  auto random = seeded_random();
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    auto path = folder / random_name(random, prefix);
    if (ops.link_unnamed(lock.get(), path) == 0)
      return records::Result<Prepared, AtomicFileError>(Prepared{std::move(path), std::move(lock), true});
    if (errno != EEXIST) return std::nullopt;
  }
  return records::Result<Prepared, AtomicFileError>(
      records::Err{AtomicFileError{AtomicStep::Create, folder, std::make_error_code(std::errc::file_exists)}});
}

// The file created under its temporary name, locked, then written.
records::Result<Prepared, AtomicFileError> prepare_named(const std::filesystem::path& folder, std::string_view prefix,
                                                         const std::filesystem::path& target,
                                                         std::string_view contents, unsigned mode, FileOps& ops) {
  auto temporary = create_temporary(folder, prefix, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  Descriptor lock = locked_copy(temporary->fd);
  if (const auto failure = write_and_close(ops, temporary->fd, contents)) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, target, failure}};
  }
  return Prepared{std::move(temporary->path), std::move(lock), false};
}

// Removes the target's temporary files that a killed writer left: those
// nobody holds locked (and, where named files are made, that are old
// enough). `own` is this writer's. Failures are ignored: a stale file only
// costs room.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view target_name,
                              std::string_view own, bool unnamed_here, FileOps& ops) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++seen > folder_entry_limit) break;
    const std::string_view name = entry->d_name;
    if (name == own || !is_temporary_name_of(name, target_name)) continue;
    const auto path = folder / std::string(name);
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) continue;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!unnamed_here && st.st_mtim.tv_sec + stale_seconds > now.tv_sec) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
    ops.unlink(path);
  }
  ::closedir(dir);
}

}  // namespace

std::error_code write_all(FileOps& ops, int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t written = ops.write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (written == 0) return std::make_error_code(std::errc::io_error);
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

int FileOps::open_exclusive(const std::filesystem::path& path, unsigned mode) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}
int FileOps::open_unnamed(const std::filesystem::path& folder, unsigned mode) {
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
}
int FileOps::link_unnamed(int fd, const std::filesystem::path& to) {
  // The way to name such a file without special privileges.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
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

FileOps& system_file_ops() {
  static FileOps ops;  // no state of its own
  return ops;
}

bool is_temporary_name(std::string_view name) {
  const std::size_t tail = temporary_mark.size() + random_length;
  if (name.size() < tail || name.front() != '.') return false;
  return name.substr(name.size() - tail, temporary_mark.size()) == temporary_mark &&
         is_random_tail(name.substr(name.size() - random_length));
}

bool is_temporary_name_of(std::string_view name, std::string_view target_name) {
  const std::string prefix = temporary_prefix(target_name);
  return name.size() == prefix.size() + random_length && name.starts_with(prefix) &&
         is_random_tail(name.substr(prefix.size()));
}

records::Result<void, AtomicFileError> replace_file_atomically(const std::filesystem::path& target,
                                                               std::string_view contents, unsigned mode,
                                                               FileOps& ops) {
  // Only a regular file (or a link, which the move replaces, not follows) is
  // ever replaced: never a folder, a device or a pipe.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return records::Err{AtomicFileError{AtomicStep::Move, target, std::make_error_code(std::errc::invalid_argument)}};

  const std::filesystem::path folder = folder_of(target);
  const std::string target_name = target.filename().string();
  const std::string prefix = temporary_prefix(target_name);

  std::optional<Prepared> prepared;
  if (auto unnamed = prepare_unnamed(folder, prefix, target, contents, mode, ops)) {
    if (!*unnamed) return records::Err{unnamed->error()};
    prepared = std::move(**unnamed);
  } else {
    auto named = prepare_named(folder, prefix, target, contents, mode, ops);
    if (!named) return records::Err{named.error()};
    prepared = std::move(*named);
  }
  remove_stale_temporaries(folder, target_name, prepared->path.filename().string(), prepared->unnamed, ops);

  if (ops.rename(prepared->path, target) != 0) {
    const auto failure = last_error();
    ops.unlink(prepared->path);
    return records::Err{AtomicFileError{AtomicStep::Move, target, failure}};
  }
  // The rename itself reaches the disk with the folder's entry.
  sync_folder(folder);
  return {};
}

records::Result<std::filesystem::path, AtomicFileError> write_kept_file(const std::filesystem::path& folder,
                                                                        std::string_view contents, unsigned mode,
                                                                        FileOps& ops) {
  auto temporary = create_temporary(folder, temporary_mark, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  if (const auto failure = write_and_close(ops, temporary->fd, contents)) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, folder, failure}};
  }
  return temporary->path;
}

records::Result<OpenKeptFile, AtomicFileError> open_kept_file(const std::filesystem::path& folder, unsigned mode,
                                                              FileOps& ops) {
  auto temporary = create_temporary(folder, temporary_mark, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  return OpenKeptFile{std::move(temporary->path), temporary->fd};
}

records::Result<std::filesystem::path, AtomicFileError> write_kept_file_from(const std::filesystem::path& folder,
                                                                             const ChunkSource& source,
                                                                             std::size_t chunk, unsigned mode,
                                                                             FileOps& ops) {
  auto temporary = create_temporary(folder, temporary_mark, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  std::string buffer(chunk == 0 ? 8192 : chunk, '\0');
  std::error_code failure;
  for (;;) {
    auto got = source(buffer.data(), buffer.size());
    if (!got) {
      failure = got.error();
      break;
    }
    if (*got == 0) break;
    failure = write_all(ops, temporary->fd, buffer.data(), *got);
    if (failure) break;
  }
  if (!failure && ops.sync(temporary->fd) != 0) failure = last_error();
  if (ops.close(temporary->fd) != 0 && !failure) failure = last_error();
  if (failure) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, temporary->path, failure}};
  }
  return temporary->path;
}

records::Result<void, AtomicFileError> move_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to, FileOps& ops) {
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
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  // No RENAME_NOREPLACE here: a hard link refuses an existing name as well.
  // Only a regular file is moved this way.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  if (!S_ISREG(st.st_mode))
    return records::Err{AtomicFileError{AtomicStep::Move, to, std::make_error_code(std::errc::operation_not_supported)}};
  if (ops.link(from, to) != 0) return records::Err{AtomicFileError{AtomicStep::Move, to, last_error()}};
  if (ops.unlink(from) != 0) {
    const auto failure = last_error();
    ops.unlink(to);  // back to where it was: only the old name
    return records::Err{AtomicFileError{AtomicStep::Move, to, failure}};
  }
  sync_folder(folder_of(to));
  return {};
}

}  // namespace host
