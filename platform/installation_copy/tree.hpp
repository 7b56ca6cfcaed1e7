// The file-system layer of the copy on Linux: a walker that never follows a
// link and reads nothing outside the folder it walks, the free space a user
// may fill; the removal that never follows links is `host::remove_tree`.
//
// The walker opens every folder relative to its parent's descriptor with
// O_DIRECTORY|O_NOFOLLOW and looks at each entry with
// fstatat(AT_SYMLINK_NOFOLLOW): a folder swapped for a link between the look
// and the open fails to open, so the walk never leaves the tree. A folder
// comes before its contents; entries come in the order the system lists
// them. Depth and the number of entries are bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/temporary.hpp"
#include "platform/installation_copy/copy_error.hpp"
#include "platform/installation_copy/copy_records.hpp"
#include "records/result.hpp"

namespace platform::installation_copy {

// Deeper folders end the walk with CopyError::Walk.
inline constexpr std::size_t max_walk_depth = 128;
// More entries end it the same way.
inline constexpr std::uint64_t max_walk_entries = 50'000'000;

enum class EntryKind : std::uint8_t { Folder, File, Link, Other };

struct WalkEntry {
  const std::filesystem::path& path;      // the walked root joined with `relative`
  const std::filesystem::path& relative;  // empty for the root itself
  EntryKind kind;
  int folder_fd;     // the open folder that lists it; -1 for the root
  const char* name;  // its name there; empty for the root
  std::uint64_t size;
  mode_t mode;
};

// Told of each entry, the root first; a failure it returns ends the walk.
using WalkVisitor = std::function<records::Result<void, CopyError>(const WalkEntry&)>;

// Walks `root` (a folder, not a link). A folder that cannot be opened or
// listed, or an entry that cannot be looked at, ends it with CopyError::Walk.
records::Result<void, CopyError> walk_tree(const std::filesystem::path& root, const WalkVisitor& visit);

// The bytes and the number of everything under `root` that is not a folder
// (the root included in the walk): a link is CopyError::Link with its path,
// a sum past 2^64 - 1 CopyError::TooLarge.
records::Result<FolderTotals, CopyError> walk_game_folder(const std::filesystem::path& root);

// What one walk of a game folder found: its totals and its entries below the
// root in walk order (a folder before its contents), so that a copy goes
// over the very entries it measured without listing the folders again.
struct FolderListing {
  struct Entry {
    std::size_t name_at;  // where its name starts in `names`
    std::uint16_t depth;  // 1 for an entry directly in the root
    EntryKind kind;       // never a link
  };
  FolderTotals totals;
  std::vector<Entry> entries;
  std::string names;  // the names back to back, each ended by a NUL
};

// walk_game_folder's walk, keeping the entries.
records::Result<FolderListing, CopyError> list_game_folder(const std::filesystem::path& root);

// Goes over a listing of `root` in its order as walk_tree would, the root
// first: each folder is opened again relative to its parent's descriptor
// with O_NOFOLLOW (one that became a link or went away ends it with
// CopyError::Walk), so the visit never leaves the tree. Entries carry no
// size or mode.
records::Result<void, CopyError> replay_listing(const std::filesystem::path& root, const FolderListing& listing,
                                                const WalkVisitor& visit);

// The bytes an unprivileged user may still fill on the volume holding
// `path` (f_bavail × f_frsize, also when run as root), saturating.
records::Result<std::uint64_t, std::error_code> free_space(const std::filesystem::path& path);

// The removal that never follows a link (`host/temporary.hpp`).
using host::remove_tree;

}  // namespace platform::installation_copy
