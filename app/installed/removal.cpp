#include "app/installed/removal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "app/installed/interrupted.hpp"
#include "app/installed/original.hpp"
#include "app/installed/record.hpp"
#include "app/logs/event.hpp"
#include "host/display_path.hpp"
#include "host/folder_names.hpp"
#include "host/temporary.hpp"

namespace app::installed {
namespace {

namespace fs = std::filesystem;

Removal delete_failed(int error) {
  return Removal{Removal::Kind::DeleteFailed, std::error_code(error, std::generic_category()).message()};
}

// Whether two names lead to one file (as on a folder that ignores case).
bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The package under a locked temporary name of its folder, while the record
// still names it; the game's own file it displaced already back in place.
struct Aside {
  fs::path path;                     // the temporary name (a second name of the package, or its only one)
  host::TemporaryLock lock;          // on the package itself: no sweep takes it while we hold it
  std::optional<fs::path> original;  // the game's file that came back, and from where
  std::optional<fs::path> from;
  bool linked = false;  // `path` is a second name and the package's own name went with the original
};

records::Result<host::TemporaryLock, Removal> lock_package(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return records::Err{delete_failed(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return records::Err{delete_failed(error)};
  }
  return host::TemporaryLock(fd);
}

// The package's temporary name, free: what a dead removal of the same name
// left there goes (the package is whole under its own name, so that is
// only a second name or a stale copy); a live one's refuses.
records::Result<fs::path, Removal> free_temporary(const InstalledItem& item) {
  fs::path temporary = removal_temporary(item.path);
  struct stat st {};
  if (::lstat(temporary.c_str(), &st) != 0) return temporary;
  if (!S_ISREG(st.st_mode)) return records::Err{delete_failed(EEXIST)};
  auto held = lock_package(temporary);
  if (!held) return records::Err{held.error()};
  if (::unlink(temporary.c_str()) != 0) return records::Err{delete_failed(errno)};
  return temporary;
}

// Moves the package aside (its bytes kept under a locked temporary name)
// and puts back the game's file it displaced. On a failure everything is
// where it was. None when the folder takes no second name for a file, which
// the same-name case needs: the caller then removes the old way.
records::Result<std::optional<Aside>, Removal> set_aside(const InstalledItem& item, host::FileOps& ops) {
  auto lock = lock_package(item.path);
  if (!lock) return records::Err{lock.error()};
  auto temporary = free_temporary(item);
  if (!temporary) return records::Err{temporary.error()};
  const auto aside = original_to_restore(item);
  if (aside && same_file(*original_path(*aside), item.path)) {
    // A second name first, then one rename: the game's file takes the
    // package's name in one step, so the game is never without it.
    const fs::path original = *original_path(*aside);
    if (ops.link(item.path, *temporary) != 0) {
      if (errno == EEXIST) return records::Err{delete_failed(EEXIST)};
      return std::optional<Aside>();
    }
    if (auto moved = host::move_replacing(*aside, original, ops); !moved) {
      ops.unlink(*temporary);
      return records::Err{delete_failed(moved.error().io.value())};
    }
    return std::optional<Aside>(Aside{std::move(*temporary), std::move(*lock), original, aside, true});
  }
  if (auto moved = host::move_without_replacing(item.path, *temporary, ops); !moved)
    return records::Err{delete_failed(moved.error().io.value())};
  Aside set{std::move(*temporary), std::move(*lock), std::nullopt, std::nullopt, false};
  if (aside) {
    const fs::path original = *original_path(*aside);
    if (auto moved = host::move_without_replacing(*aside, original, ops); moved) {
      set.original = original;
      set.from = *aside;
    } else {
      logs::warn(log_target, "could not put back the game's own file; it stays aside",
                 {{"path", host::display_path(*aside)}, {"error", moved.error().io.message()}});
    }
  }
  return std::optional<Aside>(std::move(set));
}

// Undoes set_aside after the record could not be written.
void put_back(const InstalledItem& item, const Aside& aside, host::FileOps& ops) {
  if (aside.original && aside.from) (void)host::move_without_replacing(*aside.original, *aside.from, ops);
  if (auto back = host::move_without_replacing(aside.path, item.path, ops); !back)
    logs::warn(log_target, "could not put a package back after a failed removal",
               {{"path", host::display_path(item.path)}, {"error", back.error().io.message()}});
}

void tell_put_back(const Aside& aside) {
  if (aside.original)
    logs::info(log_target, "put back the game's own file",
               {{"path", host::display_path(*aside.original)}, {"from", host::display_path(*aside.from)}});
}

// The old order, for a folder without second names: the record first, then
// the one rename of the game's file over the package.
records::Result<Removed, Removal> replace_after_record(const fs::path& record, const InstalledItem& item,
                                                       std::vector<InstalledItem> items,
                                                       std::vector<InstalledItem> kept, host::FileOps& ops) {
  if (auto saved = save(record, RecordFile{1, std::move(kept)}, ops); !saved)
    return records::Err{Removal{Removal::Kind::RecordFailed, saved.error().text}};
  const fs::path from = *original_to_restore(item);
  const fs::path original = *original_path(from);
  if (auto moved = host::move_replacing(from, original, ops); !moved) {
    if (auto restored = save(record, RecordFile{1, std::move(items)}, ops); !restored)
      logs::warn(log_target, "could not put the install record back after a failed removal",
                 {{"path", host::display_path(record)}, {"error", restored.error().text}});
    return records::Err{delete_failed(moved.error().io.value())};
  }
  logs::info(log_target, "put back the game's own file",
             {{"path", host::display_path(original)}, {"from", host::display_path(from)}});
  return Removed{true};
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

  // The file goes aside first, then the record lets go of it, then it is
  // deleted: a kill between the steps leaves an unlocked temporary holding
  // the package while the record still names it, which the next start or
  // look at the record (interrupted.hpp) takes to its end.
  auto aside = set_aside(chosen, ops);
  if (!aside) return records::Err{aside.error()};
  if (!*aside) return replace_after_record(record, chosen, std::move(*items), std::move(kept), ops);
  if (auto saved = save(record, RecordFile{1, std::move(kept)}, ops); !saved) {
    put_back(chosen, **aside, ops);
    return records::Err{Removal{Removal::Kind::RecordFailed, saved.error().text}};
  }
  if (ops.unlink((*aside)->path) != 0)
    logs::warn(log_target, "could not delete a removed package; a later sweep takes it",
               {{"path", host::display_path((*aside)->path)},
                {"error", std::error_code(errno, std::generic_category()).message()}});
  tell_put_back(**aside);
  return Removed{(*aside)->original.has_value()};
}

}  // namespace app::installed
