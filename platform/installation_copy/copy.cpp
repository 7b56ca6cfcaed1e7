#include "platform/installation_copy/copy.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/install/identify.hpp"
#include "host/atomic_file.hpp"
#include "host/regular_file.hpp"
#include "platform/installation_copy/destination.hpp"
#include "platform/installation_copy/tree.hpp"

namespace platform::installation_copy {
namespace {

using Kind = CopyError::Kind;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Moves the finished folder into place, refusing an existing name: where
// the file system lacks RENAME_NOREPLACE, a plain rename after a fresh look.
int move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void reach(const CopySeams& seams, int step) {
  if (seams.reached) seams.reached(step);
}

// An identification of a folder that has since moved to `place`: the same
// games, programs and digests, under the new canonical root.
records::Result<records::Installation, std::error_code> moved_to(records::Installation installation,
                                                                 const std::filesystem::path& place) {
  std::error_code error;
  auto root = std::filesystem::canonical(place, error);
  if (error) return records::Err{error};
  for (auto& binary : installation.binaries) binary.path = root / binary.path.filename();
  installation.root = std::move(root);
  return installation;
}

}  // namespace

// The marker is replaced in one piece but not flushed: the copied files are
// not flushed either, and a flush of the marker after the last file would
// wait for the whole copy to reach the disk.
class UnflushedOps final : public host::FileOps {
 public:
  int sync(int) override { return 0; }
};

records::Result<void, std::error_code> write_copy_marker(const std::filesystem::path& folder, std::string_view text) {
  UnflushedOps ops;
  auto written = host::replace_file_atomically(folder / std::string(copy_marker_name), text, 0644, ops);
  if (!written) return records::Err{written.error().io};
  return {};
}

PartialCopyGuard::~PartialCopyGuard() {
  if (!folder_) return;
  (void)write_copy_marker(*folder_, marker_incomplete);
  // The marker goes last: what a removal that stops part-way leaves is
  // still refused by identification.
  (void)remove_tree(*folder_, copy_marker_name);
  lock_.release();
}

namespace {
constexpr std::string_view partial_prefix = ".quillmar-copy-";
constexpr std::string_view partial_suffix = ".partial";

// One to ten decimal digits.
bool is_number(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

bool is_partial_folder_name(std::string_view name) {
  if (!name.starts_with(partial_prefix) || !name.ends_with(partial_suffix)) return false;
  if (name.size() < partial_prefix.size() + partial_suffix.size()) return false;
  const std::string_view middle =
      name.substr(partial_prefix.size(), name.size() - partial_prefix.size() - partial_suffix.size());
  const auto dash = middle.find('-');
  return dash != std::string_view::npos && is_number(middle.substr(0, dash)) && is_number(middle.substr(dash + 1));
}

std::size_t sweep_partial_folders(const std::filesystem::path& parent) {
  static constexpr host::TemporaryPattern pattern{host::TemporaryPattern::Kind::Folder, &is_partial_folder_name};
  return host::sweep_temporaries(parent, std::span(&pattern, 1));
}

records::Result<host::LockedFolder, CopyError> create_partial_folder(const std::filesystem::path& parent) {
  const std::string prefix = std::string(partial_prefix) + std::to_string(::getpid()) + "-";
  for (int i = 0; i < partial_folder_attempts; ++i) {
    auto candidate = parent / (prefix + std::to_string(i) + std::string(partial_suffix));
    auto lock = host::make_locked_folder_at(candidate, 0777);
    if (lock) return host::LockedFolder{std::move(candidate), std::move(*lock)};
    if (lock.error() == std::errc::file_exists) continue;
    return records::Err{CopyError::at(Kind::Io, candidate, lock.error())};
  }
  return records::Err{CopyError::at(Kind::NoTemporaryFolder, parent)};
}

records::Result<void, CopyError> snapshots_match(const records::Installation& source,
                                                 const records::Installation& copy) {
  bool same = source.products == copy.products && source.playable == copy.playable &&
              source.identification == copy.identification && source.binaries.size() == copy.binaries.size();
  for (std::size_t i = 0; same && i < source.binaries.size(); ++i) {
    const auto& a = source.binaries[i];
    const auto& b = copy.binaries[i];
    same = a.path.filename() == b.path.filename() && a.sha256 == b.sha256 && a.known_version == b.known_version;
  }
  if (!same) return records::Err{CopyError::of(Kind::CopyMismatch)};
  return {};
}

records::Result<InstallationCopied, CopyError> copy_installation(const std::filesystem::path& source,
                                                                 const std::filesystem::path& destination,
                                                                 const std::atomic<bool>& cancel, const EventSink& sink,
                                                                 const CopySeams& seams) {
  // The folder itself: a trailing separator names the same one.
  std::string place_text = destination.native();
  while (place_text.size() > 1 && place_text.back() == '/') place_text.pop_back();
  const std::filesystem::path place(place_text);

  // 1. The source's snapshot.
  auto snapshot = core::install::identify(source);
  if (!snapshot) {
    CopyError error = CopyError::of(Kind::Install);
    error.install = std::move(snapshot).error();
    return records::Err{std::move(error)};
  }
  const std::filesystem::path& root = snapshot->root;

  // 2-3. A new place outside the source.
  if (const auto refused = host::unusable_path(destination))
    return records::Err{CopyError::at(Kind::InexactDestination, destination, refused)};
  if (path_taken(destination)) return records::Err{CopyError::at(Kind::DestinationExists, destination)};
  if (auto checked = check_copy_destination(root, destination); !checked) return records::Err{checked.error()};

  // 4. What is to be copied: the copy goes over this very list.
  auto listing = list_game_folder(root);
  if (!listing) return records::Err{std::move(listing).error()};
  const FolderTotals* totals = &listing->totals;

  // 5-7. The parent, made when missing, with room for it all.
  const std::filesystem::path parent = place.parent_path();
  if (parent.empty()) return records::Err{CopyError::at(Kind::NoParent, destination)};
  std::error_code made;
  std::filesystem::create_directories(parent, made);
  if (made) return records::Err{CopyError::at(Kind::Io, parent, made)};
  auto available = seams.free_space ? seams.free_space(parent) : free_space(parent);
  if (!available) return records::Err{CopyError::at(Kind::FreeSpaceCheck, parent, available.error())};
  if (totals->bytes > *available) {
    CopyError error = CopyError::at(Kind::NotEnoughSpace, destination);
    error.total_bytes = totals->bytes;
    error.copied_bytes = *available;
    return records::Err{std::move(error)};
  }

  // 8-10. The temporary folder, removed again on every way out from here;
  // what killed copies left beside it goes first.
  sweep_partial_folders(parent);
  auto partial = create_partial_folder(parent);
  if (!partial) return records::Err{std::move(partial).error()};
  const std::filesystem::path temporary = partial->path;
  PartialCopyGuard guard(temporary, std::move(partial->lock));
  if (!write_copy_marker(temporary, marker_copying)) return records::Err{CopyError::at(Kind::Io, temporary)};

  // 11-12. Every entry, a folder before its contents.
  InstallationCopyProgress progress{0, totals->bytes, 0, totals->files};
  ProgressPacer pacer(sink, seams.now);
  pacer.update(progress);
  ChunkCopier copier;
  auto walked = replay_listing(root, *listing, [&](const WalkEntry& entry) -> records::Result<void, CopyError> {
    if (cancel.load(std::memory_order_relaxed)) return records::Err{CopyError::of(Kind::Cancelled)};
    if (entry.relative.empty()) return {};
    const auto target = temporary / entry.relative;
    switch (entry.kind) {
      case EntryKind::Link: return records::Err{CopyError::at(Kind::Link, entry.path)};
      case EntryKind::Folder:
        if (::mkdir(target.c_str(), 0777) != 0) return records::Err{CopyError::at(Kind::Io, target, last_error())};
        return {};
      case EntryKind::File:
        return copy_file_at(entry.folder_fd, entry.name, entry.path, target, cancel, progress, pacer, copier);
      case EntryKind::Other: break;
    }
    // A pipe, device or socket is never opened: it could hold the copy.
    return records::Err{CopyError::io_at(entry.path, EINVAL)};
  });
  if (!walked) return records::Err{std::move(walked).error()};
  // The last state always goes out, however recent the one before it.
  pacer.finish(progress);

  // 13. The copy holds what was measured; the last look at the cancel flag.
  if (progress.copied_bytes != progress.total_bytes || progress.copied_files != progress.total_files) {
    CopyError error = CopyError::of(Kind::SourceChanged);
    error.total_files = progress.total_files;
    error.copied_files = progress.copied_files;
    error.total_bytes = progress.total_bytes;
    error.copied_bytes = progress.copied_bytes;
    return records::Err{std::move(error)};
  }
  if (cancel.load()) return records::Err{CopyError::of(Kind::Cancelled)};

  // 14-15. The unmarked copy identifies as the source does.
  reach(seams, 14);
  const auto temporary_marker = temporary / std::string(copy_marker_name);
  if (::unlink(temporary_marker.c_str()) != 0)
    return records::Err{CopyError::at(Kind::Io, temporary_marker, last_error())};
  reach(seams, 15);
  auto built = core::install::identify(temporary);
  if (!built) {
    CopyError error = CopyError::at(Kind::CopyUnidentified, temporary);
    error.install = std::move(built).error();
    return records::Err{std::move(error)};
  }
  if (auto same = snapshots_match(*snapshot, *built); !same) return records::Err{same.error()};

  // 16-18. Marked as validated, moved into place, unmarked there.
  reach(seams, 16);
  if (auto marked = write_copy_marker(temporary, marker_validated); !marked)
    return records::Err{CopyError::at(Kind::Io, temporary_marker, marked.error())};
  reach(seams, 17);
  if (const int moved = move_into_place(temporary, place); moved != 0)
    return records::Err{CopyError::at(Kind::Io, destination, std::error_code(moved, std::generic_category()))};
  guard.retarget(place);
  reach(seams, 18);
  const auto placed_marker = place / std::string(copy_marker_name);
  if (::unlink(placed_marker.c_str()) != 0) return records::Err{CopyError::at(Kind::Io, placed_marker, last_error())};

  // 19-20. The copy in place: the folder identified above, under its new
  // root (the rename moved it whole, and its lock kept other copies off).
  reach(seams, 19);
  auto placed = moved_to(std::move(*built), place);
  if (!placed) {
    CopyError error = CopyError::at(Kind::CopyUnidentified, destination);
    error.install = core::install::InstallError{core::install::InstallError::Kind::Inspect, place, placed.error()};
    return records::Err{std::move(error)};
  }
  reach(seams, 20);
  guard.disarm();
  return InstallationCopied{std::move(*placed), totals->bytes, totals->files};
}

}  // namespace platform::installation_copy
