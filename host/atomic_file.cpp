#include "host/atomic_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace host {
namespace {

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int name_attempts = 64;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::string random_name(std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += letters[pick(random)];
  return name;
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

struct Temporary {
  std::filesystem::path path;
  int fd = -1;
};

records::Result<Temporary, AtomicFileError> create_temporary(const std::filesystem::path& folder, unsigned mode,
                                                             FileOps& ops) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    Temporary temporary{folder / random_name(random), -1};
    temporary.fd = ops.open_exclusive(temporary.path, mode);
    if (temporary.fd >= 0) return temporary;
    if (errno != EEXIST) return records::Err{AtomicFileError{AtomicStep::Create, folder, last_error()}};
  }
  return records::Err{AtomicFileError{AtomicStep::Create, folder, std::make_error_code(std::errc::file_exists)}};
}

// Writes everything and flushes it to disk; closes the file in every case.
std::error_code write_and_close(FileOps& ops, int fd, std::string_view contents) {
  std::error_code failure;
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t written = ops.write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = last_error();
      break;
    }
    if (written == 0) {
      failure = std::make_error_code(std::errc::io_error);
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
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

}  // namespace

int FileOps::open_exclusive(const std::filesystem::path& path, unsigned mode) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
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
  if (name.size() != 10 || name.substr(0, 4) != ".tmp") return false;
  for (char c : name.substr(4))
    if (letters.find(c) == std::string_view::npos) return false;
  return true;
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
  auto temporary = create_temporary(folder, mode, ops);
  if (!temporary) return records::Err{temporary.error()};

  if (const auto failure = write_and_close(ops, temporary->fd, contents)) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, target, failure}};
  }
  if (ops.rename(temporary->path, target) != 0) {
    const auto failure = last_error();
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Move, target, failure}};
  }
  // The rename itself reaches the disk with the folder's entry.
  sync_folder(folder);
  return {};
}

records::Result<std::filesystem::path, AtomicFileError> write_kept_file(const std::filesystem::path& folder,
                                                                        std::string_view contents, unsigned mode,
                                                                        FileOps& ops) {
  auto temporary = create_temporary(folder, mode, ops);
  if (!temporary) return records::Err{temporary.error()};
  if (const auto failure = write_and_close(ops, temporary->fd, contents)) {
    ops.unlink(temporary->path);
    return records::Err{AtomicFileError{AtomicStep::Write, folder, failure}};
  }
  return temporary->path;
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
