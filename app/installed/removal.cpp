#include "app/installed/removal.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app/installed/original.hpp"
#include "app/installed/record.hpp"
#include "app/logs/event.hpp"
#include "host/display_path.hpp"
#include "host/folder_names.hpp"

namespace app::installed {
namespace {

namespace fs = std::filesystem;

Removal delete_failed(int error) {
  return Removal{Removal::Kind::DeleteFailed, std::error_code(error, std::generic_category()).message()};
}

// Whether two names lead to one file (as on a folder that ignores case).
bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Deletes the item's file and puts its displaced original back; on a
// failure the file is where it was.
records::Result<Removed, Removal> take_file_away(const InstalledItem& item, host::FileOps& ops) {
  if (const auto aside = original_to_restore(item)) {
    const fs::path original = *original_path(*aside);
    const auto put_back = [&] {
      logs::info(log_target, "put back the game's own file",
                 {{"path", host::display_path(original)}, {"from", host::display_path(*aside)}});
      return Removed{true};
    };
    if (same_file(original, item.path)) {
      // One rename: our file goes and the game's comes back in one step.
      auto moved = host::move_replacing(*aside, original, ops);
      if (!moved) return records::Err{delete_failed(moved.error().io.value())};
      return put_back();
    }
    auto moved = host::move_without_replacing(*aside, original, ops);
    if (moved) {
      if (ops.unlink(item.path) != 0) {
        const int error = errno;
        (void)host::move_without_replacing(original, *aside, ops);
        return records::Err{delete_failed(error)};
      }
      return put_back();
    }
    logs::warn(log_target, "could not put back the game's own file; it stays aside",
               {{"path", host::display_path(*aside)}, {"error", moved.error().io.message()}});
  }
  if (ops.unlink(item.path) != 0) return records::Err{delete_failed(errno)};
  return Removed{};
}

}  // namespace

records::Result<void, Removal> check_unchanged(const InstalledItem& item) {
  const std::string name = host::replace_invalid_utf8(item.path.filename().native());
  if (!host::ascii_iequals(name, item.filename))
    return records::Err{Removal{Removal::Kind::Changed, std::string(changed_message)}};
  auto digest = file_sha256(item.path);
  if (!digest) return records::Err{Removal{Removal::Kind::ReadFailed, digest.error()}};
  if (*digest != item.sha256) return records::Err{Removal{Removal::Kind::Changed, std::string(changed_message)}};
  return {};
}

records::Result<Removed, Removal> remove_recorded(const fs::path& record, const InstalledItem& item,
                                                  host::FileOps& ops) {
  auto lock = lock_changes();
  if (auto unchanged = check_unchanged(item); !unchanged) return records::Err{unchanged.error()};
  auto items = load_for_change(record, ops);
  if (!items) return records::Err{Removal{Removal::Kind::RecordFailed, items.error().text}};
  // The record's own item of that path, as it is now.
  const auto current = std::find_if(items->rbegin(), items->rend(), [&](const InstalledItem& old) {
    return same_path(old.path, item.path) && old.sha256 == item.sha256;
  });
  if (current == items->rend())
    return records::Err{Removal{Removal::Kind::NotRecorded, "the install record no longer holds this file"}};
  InstalledItem chosen = *current;
  chosen.path = item.path;

  std::vector<InstalledItem> kept = *items;
  std::erase_if(kept, [&](const InstalledItem& old) { return same_path(old.path, item.path); });
  if (auto saved = save(record, RecordFile{1, std::move(kept)}, ops); !saved)
    return records::Err{Removal{Removal::Kind::RecordFailed, saved.error().text}};

  auto gone = take_file_away(chosen, ops);
  if (!gone) {
    if (auto restored = save(record, RecordFile{1, std::move(*items)}, ops); !restored)
      logs::warn(log_target, "could not put the install record back after a failed removal",
                 {{"path", host::display_path(record)}, {"error", restored.error().text}});
    return records::Err{gone.error()};
  }
  return *gone;
}

}  // namespace app::installed
