#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/package/package.hpp"

namespace core::platform::package {
namespace {

constexpr std::size_t copy_buffer_size = 8192;
// Free backup names tried before a kept backup stays under its temporary name.
constexpr unsigned backup_name_attempts = 100;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

PackageError io_at(const std::filesystem::path& path, std::error_code source) {
  return PackageError{PackageError::Kind::Io, path, source};
}

// A descriptor closed through `ops` when it goes.
class Opened {
 public:
  Opened(FileOps& ops, int fd) : ops_(ops), fd_(fd) {}
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() { drop(); }
  int get() const { return fd_; }
  // Closes now; the close's error, if any.
  std::error_code close() {
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    return ops_.close(fd) == 0 ? std::error_code() : last_error();
  }
  // Closes now where the close's error would tell nothing: a descriptor
  // only read from, or one whose file is given up.
  void drop() {
    if (fd_ >= 0) ops_.close(std::exchange(fd_, -1));
  }

 private:
  FileOps& ops_;
  int fd_;
};

// A regular file opened for reading, and its permission bits; a pipe, a
// device or a socket is refused without waiting for it.
struct Readable {
  int fd = -1;
  unsigned mode = 0;
};
records::Result<Readable, std::error_code> open_regular(FileOps& ops, const std::filesystem::path& path) {
  const int fd = ops.open_read(path);
  if (fd < 0) return records::Err{last_error()};
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) {
    const auto failure = last_error();
    ops.close(fd);
    return records::Err{failure};
  }
  if (!S_ISREG(st.st_mode)) {
    ops.close(fd);
    return records::Err{std::make_error_code(std::errc::invalid_argument)};
  }
  return Readable{fd, static_cast<unsigned>(st.st_mode) & 0777u};
}

// Copies everything from `from` to `to` through one 8 KiB buffer.
std::error_code copy_bytes(FileOps& ops, int from, int to) {
  std::array<char, copy_buffer_size> buffer{};
  for (;;) {
    const ssize_t got = ops.read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return {};
    if (const auto failure = host::write_all(ops, to, buffer.data(), static_cast<std::size_t>(got))) return failure;
  }
}

// A new temporary file in `folder` holding a copy of the regular file at
// `original`, with its permission bits. Failures: creating the file is `Io`
// at the folder, opening the original `Io` at `open_failure_path`, copying
// `Io` at `copy_failure_path`. On failure nothing stays behind.
records::Result<host::KeptFile, PackageError> copy_to_temporary(FileOps& ops, const std::filesystem::path& folder,
                                                                const std::filesystem::path& original,
                                                                const std::filesystem::path& open_failure_path,
                                                                const std::filesystem::path& copy_failure_path) {
  auto made = host::open_kept_file(folder, 0600, ops);
  if (!made) return records::Err{io_at(folder, made.error().io)};
  const std::filesystem::path temporary = made->path;
  Opened target(ops, made->fd);
  auto fail = [&](PackageError error) -> records::Result<host::KeptFile, PackageError> {
    target.drop();
    ops.unlink(temporary);
    return records::Err{std::move(error)};
  };

  auto readable = open_regular(ops, original);
  if (!readable) return fail(io_at(open_failure_path, readable.error()));
  Opened source(ops, readable->fd);
  if (const auto failure = copy_bytes(ops, source.get(), target.get())) return fail(io_at(copy_failure_path, failure));
  // The copy takes the original's permission bits exactly, whatever the
  // umask: an executable stays executable.
  if (::fchmod(target.get(), static_cast<mode_t>(readable->mode)) != 0)
    return fail(io_at(copy_failure_path, last_error()));
  source.drop();
  if (const auto failure = target.close()) return fail(io_at(copy_failure_path, failure));
  return host::KeptFile{temporary, std::move(made->lock)};
}

// One operation while the transaction runs: its temporary files, removed
// when it goes unless they were moved away or kept.
struct Entry {
  Entry(FileOps& ops, std::filesystem::path destination) : ops(&ops), destination(std::move(destination)) {}
  Entry(Entry&& other) noexcept
      : ops(other.ops),
        destination(std::move(other.destination)),
        staged(std::exchange(other.staged, std::nullopt)),
        backup(std::exchange(other.backup, std::nullopt)),
        committed(other.committed) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  Entry& operator=(Entry&&) = delete;
  ~Entry() {
    // Removal failures cost room only (and a later transaction's sweep
    // takes what stays).
    if (staged) ops->unlink(staged->path);
    if (backup) ops->unlink(backup->path);
  }

  FileOps* ops;
  std::filesystem::path destination;
  std::optional<host::KeptFile> staged;  // until moved onto the destination
  std::optional<host::KeptFile> backup;  // the destination's old content, when it had one
  bool committed = false;
};

// Keeps a backup that could not be restored beside its destination under
// the first free backup name; gives where it stays.
std::filesystem::path keep_backup(FileOps& ops, const std::filesystem::path& backup,
                                  const std::filesystem::path& destination) {
  for (unsigned attempt = 0; attempt < backup_name_attempts; ++attempt) {
    const auto name = backup_name(destination, attempt);
    auto moved = host::move_without_replacing(backup, name, ops);
    if (moved) return name;
    if (moved.error().io != std::errc::file_exists) break;
  }
  return backup;  // stays under its temporary name, still beside its destination
}

// Puts back what the committed entries replaced, newest first. Failures
// are not reported, but a backup that cannot be restored is kept.
void roll_back(FileOps& ops, std::vector<Entry>& entries, const BackupKept& backup_kept) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    Entry& entry = *it;
    if (!entry.committed) continue;
    if (entry.backup) {
      if (ops.rename(entry.backup->path, entry.destination) == 0) {
        entry.backup.reset();
        continue;
      }
      const auto kept = keep_backup(ops, entry.backup->path, entry.destination);
      entry.backup.reset();
      if (backup_kept) backup_kept(kept, entry.destination);
    } else {
      ops.unlink(entry.destination);
    }
  }
}

// Phase 1 for one operation: the backup and the staged copy.
records::Result<void, PackageError> stage(FileOps& ops, const FileOperation& operation, Entry& entry) {
  const auto& destination = operation.destination;
  struct ::stat st {};
  const bool exists = ops.stat(destination, st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return records::Err{PackageError{PackageError::Kind::TargetIsDirectory, destination, {}}};
  const auto parent = destination.parent_path();
  if (parent.empty() || destination == destination.root_path())
    return records::Err{PackageError{PackageError::Kind::NoParent, destination, {}}};
  if (const auto failure = ops.make_folders(parent)) return records::Err{io_at(parent, failure)};
  if (exists) {
    auto backup = copy_to_temporary(ops, parent, destination, destination, destination);
    if (!backup) return records::Err{backup.error()};
    entry.backup = std::move(*backup);
  }
  auto staged = copy_to_temporary(ops, parent, operation.source, operation.source, destination);
  if (!staged) return records::Err{staged.error()};
  entry.staged = std::move(*staged);
  return {};
}

// Removes from each destination's folder, once, the temporary files that a
// killed transaction left there (its staged and backup copies).
void sweep_destination_folders(std::span<const FileOperation> operations) {
  std::set<std::filesystem::path> swept;
  for (const auto& operation : operations) {
    const auto parent = operation.destination.parent_path();
    if (parent.empty() || !swept.insert(parent).second) continue;
    host::sweep_temporaries(parent, std::span(&host::temporary_file_pattern, 1));
  }
}

}  // namespace

int FileOps::open_read(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
ssize_t FileOps::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
int FileOps::stat(const std::filesystem::path& path, struct ::stat& out) { return ::stat(path.c_str(), &out); }
std::error_code FileOps::make_folders(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  return failure;
}

FileOps& system_package_ops() {
  static FileOps ops;  // no state of its own
  return ops;
}

std::filesystem::path backup_name(const std::filesystem::path& destination, unsigned attempt) {
  std::string name = destination.filename().string() + ".quillmar-backup";
  if (attempt > 0) name += "." + std::to_string(attempt);
  return destination.parent_path() / name;
}

records::Result<void, PackageError> install_transaction(std::span<const FileOperation> operations,
                                                        const BackupKept& backup_kept, FileOps& ops) {
  sweep_destination_folders(operations);
  std::vector<Entry> entries;
  entries.reserve(operations.size());
  for (const auto& operation : operations) {
    entries.emplace_back(ops, operation.destination);
    if (auto staged = stage(ops, operation, entries.back()); !staged) return records::Err{staged.error()};
  }

  for (auto& entry : entries) {
    if (!entry.staged) {
      roll_back(ops, entries, backup_kept);
      return records::Err{PackageError{PackageError::Kind::Incomplete, {}, {}}};
    }
    if (ops.rename(entry.staged->path, entry.destination) != 0) {
      const auto failure = last_error();
      roll_back(ops, entries, backup_kept);
      return records::Err{io_at(entry.destination, failure)};
    }
    entry.staged.reset();
    entry.committed = true;
  }
  return {};
}

}  // namespace core::platform::package
