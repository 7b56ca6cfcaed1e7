/*
 * Reads a ZIP through libzip in two separate passes, one that checks and lists its files and one
 * that unpacks them, then hands the unpacked files to a package transaction. Both passes walk the
 * entries through `each_file`, so the link and path checks run again at extraction. The order in
 * `install_release` matters: compare digest, plan, count the files that would be replaced, perhaps
 * defer, stage, extract, then move. Files reach the game folder only in that last step. Failures
 * come back as `OpenMohaaError` values in a `Result`.
 */
#include "core/platform/openmohaa/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "host/folder_names.hpp"
#include "host/temporary.hpp"

namespace core::platform::openmohaa {
namespace {

namespace fs = std::filesystem;
using Kind = OpenMohaaError::Kind;

constexpr std::size_t copy_buffer_size = 8192;
constexpr unsigned default_mode = 0644;
// The top four bits of a Unix mode hold the file type, and 0xA000 is a symbolic link: a link with
// mode 0xA1FF masked with 0xF000 gives 0xA000, a regular file 0x81ED gives 0x8000.
constexpr unsigned unix_link_type = 0xA000;
constexpr unsigned unix_type_mask = 0xF000;

// Reads `errno`, so it has to run before any other call that may change it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// `zip_discard` closes without writing anything back, which suits handles opened read-only. A
// `unique_ptr` does not call it for null.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

// The archive over a source made by `make`; none when it does not read as
// one.
template <class Make>
Archive open_source(Make&& make) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make(&error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return nullptr;
  }
  // On success the archive takes over the source; on failure the source still belongs to the
  // caller, which is why it is freed below only when `archive` is null. The libzip error detail is
  // dropped here, and callers turn the null handle into `NotZip`.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) zip_source_free(source);
  return Archive(archive);
}

// The archive over the bytes in memory.
Archive open_archive(std::span<const std::uint8_t> bytes) {
  // The 0 tells libzip not to free the buffer, so the bytes stay the caller's and must outlive the
  // archive handle.
  return open_source(
      [&](zip_error_t* error) { return zip_source_buffer_create(bytes.data(), bytes.size(), 0, error); });
}

// The archive read from its file through small buffers: a package of any
// size costs no more memory than a small one.
Archive open_archive(const fs::path& file) {
  // Start 0 and length -1 select the whole file.
  return open_source([&](zip_error_t* error) { return zip_source_file_create(file.c_str(), 0, -1, error); });
}

// One entry as the archive records it.
struct EntryRecord {
  std::string name;
  bool folder = false;
  bool link = false;
  unsigned mode = default_mode;
  std::uint64_t size = 0;
  bool readable = true;  // a method and encryption this reader takes
};

std::optional<EntryRecord> read_record(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // `ZIP_FL_ENC_RAW` gives the name's bytes as stored, without character set conversion. An entry
  // without a name makes the whole archive count as unreadable in `each_file`.
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) return std::nullopt;
  EntryRecord entry;
  entry.name = stat.name;
  // A trailing backslash marks a folder too, because some archives are written with Windows
  // separators.
  entry.folder = entry.name.ends_with('/') || entry.name.ends_with('\\');
  // A size that is not recorded counts as 0, so `write_entry` then refuses the entry as soon as it
  // yields a byte.
  entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    entry.readable = false;
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) entry.readable = false;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return std::nullopt;
  // The upper 16 bits carry the Unix mode: attributes 0x81ED0000 give 0x81ED, a regular file whose
  // low nine bits are 0755.
  const unsigned unix_mode = attributes >> 16;
  // The link test does not look at `system`, so link bits count whatever system the entry names.
  entry.link = (unix_mode & unix_type_mask) == unix_link_type;
  // Permission bits are taken only from Unix entries, and only when at least one is set; with none
  // set, the file would end up with mode 0000 instead of the default.
  if (system == ZIP_OPSYS_UNIX && (unix_mode & 0777) != 0) entry.mode = unix_mode & 0777;
  return entry;
}

// Walks the file entries in archive order: `visit(record, normalized path)`
// for each, stopping at its first failure.
template <class Visit>
records::Result<void, OpenMohaaError> each_file(zip_t* archive, Kind unreadable, Visit&& visit) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return records::Err{OpenMohaaError::of(Kind::NotZip)};
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto entry = read_record(archive, static_cast<zip_uint64_t>(i));
    if (!entry) return records::Err{OpenMohaaError::of(Kind::NotZip)};
    // Folder entries are skipped before the link and path checks, since nothing is ever written
    // for them.
    if (entry->folder) continue;
    if (entry->link) return records::Err{OpenMohaaError::with_text(Kind::UnsafeEntry, entry->name)};
    auto path = package::normalize_entry_path(entry->name);
    if (!path) return records::Err{OpenMohaaError::with_text(Kind::UnsafeEntry, entry->name)};
    if (!entry->readable) {
      if (unreadable == Kind::NotZip) return records::Err{OpenMohaaError::of(Kind::NotZip)};
    }
    if (auto done = visit(static_cast<zip_uint64_t>(i), *entry, *path); !done) return done;
  }
  return {};
}

// Writes one entry's bytes to `destination`: exactly its declared size, or
// the archive is refused for not being what it says.
records::Result<void, OpenMohaaError> write_entry(zip_t* archive, zip_uint64_t index, const EntryRecord& entry,
                                                  const fs::path& destination) {
  // `fail` reports an I/O error at the destination path, while `refuse` blames the archive and
  // names the entry.
  auto fail = [&](std::error_code io) -> records::Result<void, OpenMohaaError> {
    return records::Err{OpenMohaaError::at_path(Kind::Filesystem, destination, io)};
  };
  auto refuse = [&](Kind kind) -> records::Result<void, OpenMohaaError> {
    return records::Err{OpenMohaaError::with_text(kind, entry.name)};
  };
  if (!entry.readable) return fail(std::make_error_code(std::errc::not_supported));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return fail(std::make_error_code(std::errc::io_error));
  // `O_NOFOLLOW` makes the open fail when the destination itself is a symbolic link. The file
  // stays at 0600 while it is filled and gets its final mode only once complete.
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_error());
  // The argument `last_error()` is evaluated before the body runs, so `::close` cannot overwrite
  // the `errno` being reported.
  auto close_and = [&](std::error_code io) {
    ::close(fd);
    return fail(io);
  };
  auto close_refusing = [&](Kind kind) {
    ::close(fd);
    return refuse(kind);
  };
  std::array<char, copy_buffer_size> buffer{};
  std::uint64_t written = 0;
  // Reads until libzip returns 0, even when `entry.size` bytes have already arrived: surplus bytes
  // and a checksum mismatch show up only by reading to the end of the stream.
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) return close_refusing(Kind::NotZip);  // a damaged stream or a checksum that differs
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    // Checked before the chunk is written, so the file never grows past its declared size. With
    // 10,000 declared and full reads, 8192 and then 1808 bytes pass; a second read of 3808 makes
    // 12,000 and is refused unwritten.
    if (written > entry.size) return close_refusing(Kind::EntrySizeDiffers);
    const char* next = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    // `write` may take fewer bytes than asked, so the rest is offered again. An interrupted call
    // (`EINTR`) wrote nothing and is repeated with the same pointer and length.
    while (left > 0) {
      const ssize_t n = ::write(fd, next, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return close_and(last_error());
      }
      next += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // Catches the opposite case, a stream that ends before its declared size.
  if (written != entry.size) return close_refusing(Kind::EntrySizeDiffers);
  // `fchmod` sets the exact bits, whereas a mode given to `open` would be reduced by the process's
  // umask.
  if (::fchmod(fd, static_cast<mode_t>(entry.mode)) != 0) return close_and(last_error());
  // A write error can surface only at close, so its result counts as a failure. The descriptor is
  // not closed a second time.
  if (::close(fd) != 0) return fail(last_error());
  return {};
}

// Only the kinds that concern a place on disk carry the path over, and only `Io` carries the
// system error. A value outside the listed kinds is reported as `TransactionIncomplete`.
OpenMohaaError from_package(const package::PackageError& error) {
  switch (error.kind) {
    case package::PackageError::Kind::NoParent: return OpenMohaaError::at_path(Kind::NoParentDirectory, error.path);
    case package::PackageError::Kind::TargetIsDirectory:
      return OpenMohaaError::at_path(Kind::TargetIsDirectory, error.path);
    case package::PackageError::Kind::Incomplete: return OpenMohaaError::of(Kind::TransactionIncomplete);
    case package::PackageError::Kind::Io: return OpenMohaaError::at_path(Kind::Filesystem, error.path, error.source);
  }
  return OpenMohaaError::of(Kind::TransactionIncomplete);
}

// The staging folder beside the game folder, locked while the install runs
// and removed with its contents when it goes; what killed installs left
// there is removed first.
records::Result<host::TemporaryFolder, OpenMohaaError> create_staging(const fs::path& parent) {
  // Sweeps before making the new folder; the number removed is not needed here, and the sweep
  // itself cannot make the install fail.
  sweep_staging_folders(parent);
  auto made = host::make_locked_folder(parent, staging_prefix, 0700);
  if (!made) return records::Err{OpenMohaaError::at_path(Kind::Filesystem, parent, made.error())};
  return host::TemporaryFolder(std::move(*made));
}

}  // namespace

// Uses the same `staging_prefix` as `create_staging`, so changing the prefix means folders made
// under the old one are no longer recognised by the sweep.
bool is_staging_folder_name(std::string_view name) { return host::matches_random_name(name, staging_prefix); }

std::size_t sweep_staging_folders(const fs::path& parent) {
  static constexpr host::TemporaryPattern pattern{host::TemporaryPattern::Kind::Folder, &is_staging_folder_name};
  return host::sweep_temporaries(parent, std::span(&pattern, 1));
}

Sha256Digest sha256_bytes(std::span<const std::uint8_t> bytes) {
  const std::string hex = package::sha256_hex(bytes);
  Sha256Digest digest{};
  // The parser accepts only text that starts with "sha256:", hence the prefix put in front of the
  // bare hex digits.
  if (auto parsed = parse_published_digest("sha256:" + hex)) digest = *parsed;
  return digest;
}

namespace {

// Builds the plan in one walk and gives up at the first refusal, so a caller gets either the
// complete list or an error, never part of a list.
records::Result<std::vector<PlannedFile>, OpenMohaaError> plan_archive(const Archive& archive) {
  if (!archive) return records::Err{OpenMohaaError::of(Kind::NotZip)};
  std::vector<PlannedFile> plan;
  std::set<std::string> keys;
  std::uint64_t declared = 0;
  auto walked = each_file(
      archive.get(), Kind::NotZip,
      [&](zip_uint64_t, const EntryRecord& entry, const std::string& path) -> records::Result<void, OpenMohaaError> {
        // Keys are lower-cased because destinations ignore letter case: "main/Pak0.pk3" and
        // "Main/pak0.pk3" both become "main/pak0.pk3", and the second is refused instead of
        // overwriting the first.
        if (!keys.insert(host::ascii_lower(path)).second)
          return records::Err{OpenMohaaError::with_text(Kind::DuplicateEntry, entry.name)};
        declared += entry.size;
        // The count is tested before the push, so the 10,000th file is accepted and the 10,001st
        // refused. A declared total of exactly 2 GiB still passes.
        if (plan.size() >= max_archive_files || declared > max_archive_unpacked_bytes)
          return records::Err{OpenMohaaError::of(Kind::NotZip)};
        plan.push_back(PlannedFile{path, entry.mode});
        return {};
      });
  if (!walked) return records::Err{walked.error()};
  // An archive holding nothing but folder entries ends up here.
  if (plan.empty()) return records::Err{OpenMohaaError::of(Kind::EmptyArchive)};
  return plan;
}

// Duplicates and the limits on count and total size are checked by `plan_archive` alone, so plan
// the same archive before extracting it. Files land under the normalized path, the same one the
// plan lists, which is how `install_staged_release` finds them again.
records::Result<void, OpenMohaaError> extract_archive(const Archive& archive, const fs::path& staging) {
  if (!archive) return records::Err{OpenMohaaError::of(Kind::NotZip)};
  return each_file(archive.get(), Kind::Filesystem,
                   [&](zip_uint64_t index, const EntryRecord& entry,
                       const std::string& path) -> records::Result<void, OpenMohaaError> {
                     const fs::path destination = staging / path;
                     const fs::path parent = destination.parent_path();
                     if (parent.empty())
                       return records::Err{OpenMohaaError::at_path(Kind::NoParentDirectory, destination)};
                     std::error_code made;
                     // Folder entries are skipped by the walk, so parents are made from the file
                     // paths. A folder that already exists is no error.
                     fs::create_directories(parent, made);
                     if (made) return records::Err{OpenMohaaError::at_path(Kind::Filesystem, parent, made)};
                     return write_entry(archive.get(), index, entry, destination);
                   });
}

}  // namespace

records::Result<std::vector<PlannedFile>, OpenMohaaError> plan_release_archive(std::span<const std::uint8_t> bytes) {
  // The temporary archive handle lives until the full expression ends, so it stays open for the
  // whole walk. The three wrappers below work the same way.
  return plan_archive(open_archive(bytes));
}

records::Result<std::vector<PlannedFile>, OpenMohaaError> plan_release_archive(const fs::path& file) {
  return plan_archive(open_archive(file));
}

records::Result<void, OpenMohaaError> extract_release_archive(std::span<const std::uint8_t> bytes,
                                                              const fs::path& staging) {
  return extract_archive(open_archive(bytes), staging);
}

records::Result<void, OpenMohaaError> extract_release_archive(const fs::path& file, const fs::path& staging) {
  return extract_archive(open_archive(file), staging);
}

fs::path resolve_ignoring_case(const fs::path& root, std::string_view relative) {
  fs::path current = root;
  std::size_t start = 0;
  // The `<=` admits a last round at `start == size`, where `substr` is still valid and yields an
  // empty part. For "main/./x.pk3" the parts are "main" (0 to 4), "." (skipped) and "x.pk3" (7 to
  // 12); `start` then becomes 13 and the loop ends.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != ".") current = host::join_ignoring_case(current, part);
    start = end + 1;
  }
  return current;
}

std::uint64_t count_replaced(const fs::path& game_folder, std::span<const PlannedFile> plan) {
  std::uint64_t replaced = 0;
  for (const PlannedFile& file : plan) {
    struct ::stat st {};
    // `stat` follows links, so a link counts when its target exists. A folder at that path counts
    // as well.
    if (::stat(resolve_ignoring_case(game_folder, file.path).c_str(), &st) == 0) ++replaced;
  }
  return replaced;
}

records::Result<records::EngineInstallOutcome, OpenMohaaError> install_staged_release(
    const fs::path& staging, const fs::path& game_folder, std::span<const PlannedFile> plan, std::uint64_t replaced,
    const package::BackupKept& backup_kept, package::FileOps& ops) {
  if (const auto made = ops.make_folders(game_folder))
    return records::Err{OpenMohaaError::at_path(Kind::Filesystem, game_folder, made)};
  std::vector<package::FileOperation> operations;
  operations.reserve(plan.size());
  for (const PlannedFile& file : plan)
    operations.push_back({resolve_ignoring_case(game_folder, file.path), staging / file.path});
  if (auto done = package::install_transaction(operations, backup_kept, ops); !done)
    return records::Err{from_package(done.error())};
  // `replaced` was counted by the caller before the move and here only selects the outcome: 12
  // planned files of which 3 existed give `OutcomeUpdated{12, 3}`, and none existing gives
  // `OutcomeInstalled{12}`.
  if (replaced == 0) return records::EngineInstallOutcome{records::OutcomeInstalled{plan.size()}};
  return records::EngineInstallOutcome{records::OutcomeUpdated{plan.size(), replaced}};
}

records::Result<records::EngineInstallOutcome, OpenMohaaError> install_release(
    const SelectedRelease& release, const ArchiveFile& archive, const fs::path& game_folder, ClientActivity activity,
    const package::BackupKept& backup_kept, package::FileOps& ops) {
  // Compares the recorded size and hash with the release and does not read the file again, so
  // `archive.size` and `archive.sha256` must describe what is at `archive.path`.
  auto verified =
      package::verify_package_digest(archive.size, archive.sha256, release.size, release_digest_hex(release.digest));
  if (!verified) {
    if (verified.error().kind == package::PackageCheckError::Kind::SizeMismatch) {
      OpenMohaaError error = OpenMohaaError::of(Kind::SizeMismatch);
      // `first` is the expected size and `second` the downloaded one, the order in which
      // `message()` prints them.
      error.first = release.size;
      error.second = archive.size;
      return records::Err{std::move(error)};
    }
    OpenMohaaError error = OpenMohaaError::of(Kind::DigestMismatch);
    error.expected = release.digest;
    if (auto parsed = parse_published_digest("sha256:" + archive.sha256)) error.actual = *parsed;
    return records::Err{std::move(error)};
  }
  auto plan = plan_release_archive(archive.path);
  if (!plan) return records::Err{plan.error()};
  const std::uint64_t replaced = count_replaced(game_folder, *plan);
  // A first install replaces nothing and goes ahead whatever the client is doing. Otherwise both
  // `Running` and `Unknown` defer; that is a successful result carrying a reason, returned before
  // anything is staged.
  if (replaced > 0 && activity != ClientActivity::ConfirmedStopped) {
    return records::EngineInstallOutcome{records::OutcomeDeferred{activity == ClientActivity::Running
                                                                      ? records::DeferReason::ClientRunning
                                                                      : records::DeferReason::ClientStateUnknown}};
  }
  const fs::path parent = game_folder.parent_path();
  // Both tests are needed: a bare relative name such as "game" has an empty parent, while the
  // parent of "/" is "/" itself and not empty.
  if (parent.empty() || game_folder == game_folder.root_path())
    return records::Err{OpenMohaaError::at_path(Kind::NoParentDirectory, game_folder)};
  std::error_code made;
  fs::create_directories(parent, made);
  if (made) return records::Err{OpenMohaaError::at_path(Kind::Filesystem, parent, made)};
  // `staging` owns the folder until this function returns, so the staged files stay in place
  // through the transaction below, and every later return also releases the folder.
  auto staging = create_staging(parent);
  if (!staging) return records::Err{staging.error()};
  if (auto extracted = extract_release_archive(archive.path, staging->path()); !extracted)
    return records::Err{extracted.error()};
  return install_staged_release(staging->path(), game_folder, *plan, replaced, backup_kept, ops);
}

}  // namespace core::platform::openmohaa
