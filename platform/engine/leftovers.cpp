/*
 * Clears abandoned temporary files and staging folders in and around a game folder.
 * sweep_engine_leftovers picks the places, sweep_files handles each one, and the counts are added
 * up. Failures are not reported: a folder that cannot be listed simply adds no subfolders.
 */
#include "platform/engine/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "core/platform/openmohaa/archive.hpp"
#include "host/temporary.hpp"
#include "platform/engine/state_file.hpp"

namespace platform::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t folder_limit = 64;

std::size_t sweep_files(const fs::path& folder) {
  return host::sweep_temporaries(folder, std::span(&host::temporary_file_pattern, 1));
}

// The real folders directly below `folder` (no links), at most `folder_limit`.
std::vector<fs::path> folders_below(const fs::path& folder) {
  std::vector<fs::path> found;
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return found;
  DIR* dir = ::fdopendir(dir_fd);
  // The descriptor passes to the stream only on success; after that closedir closes it.
  if (dir == nullptr) {
    ::close(dir_fd);
    return found;
  }
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Entries of every kind count towards the limit, so a huge folder cannot hold up an operation.
    if (++seen > host::sweep_entry_limit || found.size() >= folder_limit) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Not following links keeps the sweep out of folders that lie elsewhere.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    found.push_back(folder / std::string(name));
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::size_t sweep_engine_leftovers(const fs::path& given) {
  // "/games/mohaa/" is the folder "/games/mohaa".
  const fs::path game_folder = given.has_filename() ? given : given.parent_path();
  if (game_folder.empty()) return 0;
  std::size_t removed = sweep_files(game_folder);
  for (const auto& below : folders_below(game_folder)) removed += sweep_files(below);
  const fs::path engines = engines_folder(game_folder);
  // The stashes lie two levels down, beyond the reach of folders_below.
  removed += sweep_files(engines / std::string(original_stash_name));
  removed += sweep_files(engines / std::string(reborn_stash_name));
  const fs::path parent = game_folder.parent_path();
  // A bare relative name has no parent, and the root is its own parent; neither has a folder
  // beside it to sweep.
  if (!parent.empty() && game_folder != game_folder.root_path())
    removed += core::platform::openmohaa::sweep_staging_folders(parent);
  return removed;
}

}  // namespace platform::engine
