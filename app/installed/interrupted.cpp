#include "app/installed/interrupted.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/installed/original.hpp"
#include "app/installed/record.hpp"
#include "app/logs/event.hpp"
#include "core/platform/package/package.hpp"
#include "host/display_path.hpp"
#include "host/small_file.hpp"
#include "host/temporary.hpp"
#include "records/json/json.hpp"

namespace app::installed {
namespace {

namespace fs = std::filesystem;

bool is_removal_temporary_name(std::string_view name) {
  return host::matches_random_name(name, removal_temporary_prefix);
}

// Six letters or digits taken from the SHA-256 of the package's file name.
std::string removal_tail(const fs::path& path) {
  static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string name = path.filename().native();
  const std::string hex =
      core::platform::package::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  std::string tail;
  for (std::size_t i = 0; i < host::temporary_random_length; ++i)
    tail += letters[static_cast<std::size_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)) % letters.size()];
  return tail;
}

// The name an older build's removal moved the package aside to.
std::string older_removal_name(const fs::path& path) {
  return std::string(host::temporary_file_prefix) + removal_tail(path);
}

// An unlocked temporary file of a dead operation, locked now by us.
struct Leftover {
  fs::path path;
  host::TemporaryLock lock;
  struct stat st {};
};

std::vector<Leftover> unlocked_temporaries(const fs::path& folder) {
  std::vector<Leftover> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++seen > host::sweep_entry_limit || found.size() >= interrupted_candidate_limit) break;
    if (!is_removal_temporary_name(entry->d_name) && !host::is_temporary_file_name(entry->d_name)) continue;
    const fs::path path = folder / entry->d_name;
    const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    Leftover leftover{path, host::TemporaryLock(fd), {}};
    if (::fstat(fd, &leftover.st) != 0 || !S_ISREG(leftover.st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
      continue;  // a live operation's, or not a file
    found.push_back(std::move(leftover));
  }
  ::closedir(dir);
  return found;
}

bool same_inode(const struct stat& a, const fs::path& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the item's own name still holds the recorded file.
bool item_whole(const InstalledItem& item, const Leftover& leftover) {
  if (same_inode(leftover.st, item.path)) return true;
  struct stat st {};
  if (::stat(item.path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != item.size) return false;
  const auto digest = file_sha256(item.path);
  return digest && *digest == item.sha256;
}

std::vector<fs::path> folders_to_look_in(const std::vector<InstalledItem>& items, const std::vector<fs::path>& also) {
  std::vector<fs::path> folders;
  const auto add = [&folders](const fs::path& folder) {
    if (folder.empty() ||
        std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) { return same_path(f, folder); }))
      return;
    if (folders.size() < interrupted_folder_limit) folders.push_back(folder);
  };
  for (const auto& item : items) add(item.path.parent_path());
  for (const auto& folder : also) add(folder);
  return folders;
}

// The items of `folder` by the temporary names their removals use.
std::unordered_map<std::string, std::size_t> items_by_removal_name(const std::vector<InstalledItem>& items,
                                                                   const fs::path& folder) {
  std::unordered_map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!same_path(items[i].path.parent_path(), folder)) continue;
    by_name.emplace(removal_temporary(items[i].path).filename().native(), i);
    by_name.emplace(older_removal_name(items[i].path), i);
  }
  return by_name;
}

// Ends the removal of `item`, whose package `leftover` holds: the game's
// file back when it is still aside, the item out of the record.
bool finish(const fs::path& record, std::vector<InstalledItem>& items, const InstalledItem& item, host::FileOps& ops) {
  if (const auto aside = original_to_restore(item)) {
    struct stat st {};
    const fs::path original = *original_path(*aside);
    if (::lstat(original.c_str(), &st) != 0) (void)host::move_without_replacing(*aside, original, ops);
  }
  std::vector<InstalledItem> kept = items;
  std::erase_if(kept, [&](const InstalledItem& old) { return same_path(old.path, item.path); });
  if (auto saved = save(record, RecordFile{1, kept}, ops); !saved) {
    logs::warn(log_target, "could not finish an interrupted removal",
               {{"path", host::display_path(item.path)}, {"error", saved.error().text}});
    return false;
  }
  items = std::move(kept);
  logs::info(log_target, "finished a removal that an earlier run left halfway",
             {{"path", host::display_path(item.path)}});
  return true;
}

}  // namespace

fs::path removal_temporary(const fs::path& path) {
  return path.parent_path() / (std::string(removal_temporary_prefix) + removal_tail(path));
}

std::size_t finish_interrupted_removals(const fs::path& record, host::FileOps& ops, const std::vector<fs::path>& also) {
  auto lock = lock_changes();
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(record, missing))) return 0;
  auto text = host::read_small_file(record, max_record_bytes);
  if (!text) return 0;
  auto file = records::json::read_text<RecordFile>(*text);
  if (!file) return 0;  // the next change moves it aside; nothing to finish from it
  std::vector<InstalledItem> items = std::move(file->items);

  std::size_t finished = 0;
  for (const auto& folder : folders_to_look_in(items, also)) {
    auto leftovers = unlocked_temporaries(folder);
    if (leftovers.empty()) continue;
    auto by_name = items_by_removal_name(items, folder);
    for (auto& leftover : leftovers) {
      const auto named = by_name.find(leftover.path.filename().native());
      if (named != by_name.end()) {
        const InstalledItem item = items[named->second];
        if (!item_whole(item, leftover) && static_cast<std::uint64_t>(leftover.st.st_size) == item.size) {
          const auto digest = file_sha256(leftover.path);
          if (digest && *digest == item.sha256) {
            if (!finish(record, items, item, ops)) continue;
            ++finished;
            // The indices moved: look the rest up afresh.
            by_name = items_by_removal_name(items, folder);
          }
        }
      }
      // Whatever it was (the package of a finished removal, a second name
      // of a whole one, a dead writer's file), it is a dead operation's.
      ops.unlink(leftover.path);
    }
  }
  return finished;
}

}  // namespace app::installed
