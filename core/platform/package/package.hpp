// The services every engine change shares: writing a set of files into a
// game folder as one transaction, checking a downloaded package (held in
// memory, or its size and digest taken while it streamed in) against its
// published size and digest, and turning the name of an archive entry into
// a safe relative path.
//
// The transaction runs in two phases. Staging copies each destination's
// current file to a backup and each source to a staged copy, both temporary
// files of `host/atomic_file` (".quillmar-tmp-" and six random letters or
// digits, locked while the transaction runs) in the destination's own
// folder, with the permission bits of what they copy (mode & 0777, so a
// native program stays executable); no destination is touched. The commit
// then moves each staged copy onto its destination, in list order; when a
// move fails, the destinations already committed get their backups back
// (newest first), or are removed when they did not exist before. Whatever
// temporary file is left at the end is removed, except a backup whose
// restore failed: that one is kept beside its destination as the first free
// "<name>.quillmar-backup" (then ".quillmar-backup.1", ".2", ...), so the old
// content is never lost, and the caller is told so that it can log it.
//
// A transaction killed part-way leaves its temporary files; the next
// transaction first removes, from each destination's folder, those that no
// live transaction holds locked. (A kill during the commit leaves the
// destinations partly switched: the engine's own stash brings them back.)
//
// Only regular files are ever read: a source or a destination that is a
// pipe, a device or a socket is opened without blocking and refused as an
// `Io` failure at its path, so nothing here waits for a writer that never
// comes.
//
// Every system call goes through `FileOps`, so that tests can make any step
// fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/atomic_file.hpp"
#include "records/result.hpp"

namespace core::platform::package {

// One file to install: the new content is read from `source` (which must
// stay readable until the transaction returns) and written at `destination`
// (an absolute path).
struct FileOperation {
  std::filesystem::path destination;
  std::filesystem::path source;
};

// Why a transaction failed. No text of its own: each caller says it in its
// own words.
struct PackageError {
  enum class Kind : std::uint8_t {
    NoParent,           // a destination has no parent folder; `path` is the destination
    TargetIsDirectory,  // a destination exists and is a folder; `path` is the destination
    Incomplete,         // the commit found an entry without its staged copy
    Io,                 // a file-system step failed at `path`, with `source`
  };
  Kind kind = Kind::Io;
  std::filesystem::path path;
  std::error_code source;

  bool operator==(const PackageError&) const = default;
};

// Why a package's bytes are not the published ones.
struct PackageCheckError {
  enum class Kind : std::uint8_t { SizeMismatch, DigestMismatch };
  Kind kind = Kind::SizeMismatch;
  std::uint64_t expected_size = 0;  // SizeMismatch
  std::uint64_t actual_size = 0;    // SizeMismatch
  std::string expected_digest;      // DigestMismatch: as the caller gave it
  std::string actual_digest;        // DigestMismatch: 64 lower-case hex digits

  bool operator==(const PackageCheckError&) const = default;
};

// The file-system calls of the transaction: those of the atomic-file
// facility and the few more it needs. Each returns as the system call does
// (-1 with errno set on failure).
class FileOps : public host::FileOps {
 public:
  // Opens a file for reading without blocking (a FIFO opens at once).
  virtual int open_read(const std::filesystem::path& path);
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  // Metadata with links followed.
  virtual int stat(const std::filesystem::path& path, struct ::stat& out);
  // The folder and every missing ancestor.
  virtual std::error_code make_folders(const std::filesystem::path& folder);
};

// The real calls.
FileOps& system_package_ops();

// Told, for each backup whose restore failed in a roll-back, where it was
// kept (its temporary name when no free backup name could be had) and the
// destination it belongs to. The caller logs it as a warning naming both.
using BackupKept = std::function<void(const std::filesystem::path& kept, const std::filesystem::path& destination)>;

// The name a kept backup of `destination` gets: "<name>.quillmar-backup",
// then "<name>.quillmar-backup.<n>" for n = 1, 2, ...
std::filesystem::path backup_name(const std::filesystem::path& destination, unsigned attempt);

// Writes every operation's source at its destination, all or nothing (see
// above). Two operations with one destination: the later one wins.
records::Result<void, PackageError> install_transaction(std::span<const FileOperation> operations,
                                                        const BackupKept& backup_kept = {},
                                                        FileOps& ops = system_package_ops());

// The SHA-256 of `bytes` as 64 lower-case hex digits, after checking their
// count against `expected_size` (first, so a short download is a size
// mismatch) and the digest against `expected_sha256` exactly (letter case
// included).
records::Result<std::string, PackageCheckError> verify_package_bytes(std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t expected_size,
                                                                     std::string_view expected_sha256);

// The same checks for a package whose size and SHA-256 (64 lower-case hex
// digits) were taken while it streamed in.
records::Result<std::string, PackageCheckError> verify_package_digest(std::uint64_t size, std::string sha256,
                                                                      std::uint64_t expected_size,
                                                                      std::string_view expected_sha256);

// Raw digest bytes as lower-case hex digits.
std::string lower_hex(std::string_view raw);

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// A ZIP entry's name as a safe relative path (backslashes made "/", the
// text otherwise kept as it is), or none for an empty, absolute, UNC or
// device name, one holding ":" anywhere, or one with a ".." component.
std::optional<std::string> normalize_entry_path(std::string_view name);

}  // namespace core::platform::package
