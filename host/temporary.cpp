/*
 * Makes, locks, sweeps and removes temporary entries with direct system calls on open descriptors.
 * A maker goes from a random name through creation to `lock_new_entry`, while a sweep goes from a
 * folder listing through the name patterns to `sweep_entry`. Both take the lock first and then ask
 * `still_named` whether the name still leads to the locked entry, and that order decides which of
 * them owns it. Sweeps and `remove_tree` empty folders through the same bounded recursion. The
 * name checks at the end also shorten paths for messages.
 */
#include "host/temporary.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "host/shown_path.hpp"

namespace host {
namespace {

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int name_attempts = 64;
// A link or a non-folder under the name makes the open fail. Close-on-exec matters for the lock
// too: a descriptor inherited by a started program would keep it held.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Folders below a removed one, at most.
constexpr std::size_t removal_depth = 128;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

bool is_dot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Inode numbers are unique only within one file system, so the device has to match as well.
bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the entry open as `fd` still has the name `name` in the folder
// `dir_fd` (AT_FDCWD: `name` is a path), and a link count (a removed entry
// has none).
bool still_named(int fd, int dir_fd, const char* name) {
  struct stat open_entry {};
  struct stat named {};
  if (::fstat(fd, &open_entry) != 0 || open_entry.st_nlink == 0) return false;
  // Looks at the name itself, so a link put in the entry's place compares as the link and does not
  // match.
  if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return same_entry(open_entry, named);
}

// Empties the open folder `fd` (which it closes), at most `depth` levels
// further down; the entry named `last` goes only once everything else went.
void remove_contents(int fd, std::size_t depth, std::string_view last = {}) {
  // Callers pass the result of an open straight in, so a refused open ends here.
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // Borrowed from `dir`, which owns the descriptor from here on; `closedir` closes it.
  const int folder_fd = ::dirfd(dir);
  // Removal during a listing may hide an entry from that pass, so passes
  // go on until one finds nothing or removes nothing (a bounded number).
  for (int pass = 0; pass < 8; ++pass) {
    bool seen_any = false;
    bool removed_any = false;
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
      // `last` is skipped before `seen_any` is set, so a folder holding nothing else counts as
      // empty.
      if (is_dot(entry->d_name) || (!last.empty() && last == entry->d_name)) continue;
      seen_any = true;
      struct stat st {};
      if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // At depth 0 a subfolder is not entered, and the `unlinkat` below then removes it only if it
      // is already empty.
      if (S_ISDIR(st.st_mode) && depth > 0)
        remove_contents(::openat(folder_fd, entry->d_name, folder_flags), depth - 1);
      if (::unlinkat(folder_fd, entry->d_name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0) removed_any = true;
    }
    if (!seen_any || !removed_any) break;
  }
  if (!last.empty()) {
    // The passes may have ended with entries left over, so the folder is listed afresh before
    // `last` may go.
    bool emptied = true;
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) emptied = emptied && (is_dot(entry->d_name) || last == entry->d_name);
    if (emptied) ::unlinkat(folder_fd, std::string(last).c_str(), 0);
  }
  ::closedir(dir);
}

// Removes one unlocked entry of the open folder `dir_fd`, when it is of the
// pattern's kind; true when it went.
bool sweep_entry(int dir_fd, const char* name, TemporaryPattern::Kind kind) {
  const bool folder = kind == TemporaryPattern::Kind::Folder;
  // Without O_NONBLOCK, opening a pipe that has our kind of name would wait for a writer. The kind
  // is checked only afterwards, on the descriptor.
  const int flags = folder ? folder_flags : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::openat(dir_fd, name, flags);
  if (fd < 0) return false;  // gone, a link, or (for a folder) not one
  bool removed = false;
  struct stat st {};
  const bool right_kind = ::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  // A live operation's lock refuses ours; the confirmation refuses an entry
  // that is no longer the one under the name.
  if (right_kind && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, dir_fd, name)) {
    // `remove_contents` closes what it is given, so it gets a duplicate. The lock belongs to the
    // open file both share and lasts until `fd` is closed too.
    if (folder) remove_contents(::fcntl(fd, F_DUPFD_CLOEXEC, 0), removal_depth);
    removed = ::unlinkat(dir_fd, name, folder ? AT_REMOVEDIR : 0) == 0;
  }
  ::close(fd);  // the lock goes with it, after the removal
  return removed;
}

}  // namespace

TemporaryLock::TemporaryLock(TemporaryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TemporaryLock& TemporaryLock::operator=(TemporaryLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void TemporaryLock::release() {
  // The lock ends only when the last descriptor of the same open file is closed, so a copy still
  // open elsewhere keeps it.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::string random_tail() {
  std::random_device seed;
  // Two draws fill the upper and lower half of the 64-bit seed. Uniqueness does not rest on it: a
  // taken name fails at creation.
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string tail;
  for (std::size_t i = 0; i < temporary_random_length; ++i) tail += letters[pick(random)];
  return tail;
}

bool matches_random_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The exact length comes first, so prefix, letters and suffix cannot overlap: with the 14
  // characters of ".quillmar-tmp-" and no suffix, only names of 20 pass.
  if (name.size() != prefix.size() + temporary_random_length + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (char c : name.substr(prefix.size(), temporary_random_length))
    if (letters.find(c) == std::string_view::npos) return false;
  return true;
}

bool is_temporary_file_name(std::string_view name) { return matches_random_name(name, temporary_file_prefix); }

records::Result<TemporaryLock, std::error_code> lock_new_entry(int fd, const std::filesystem::path& path) {
  // The duplicate shares the open file, so the lock taken through `fd` below is held by `lock` as
  // well and outlives the caller's close. On an early return only the duplicate is closed.
  TemporaryLock lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!lock.held()) return records::Err{last_error()};
  // Only a sweep can hold a lock on an entry this new.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Told as a taken name, which makes `make_locked_folder` try another.
    if (errno == EWOULDBLOCK) return records::Err{std::make_error_code(std::errc::file_exists)};
    return records::Err{last_error()};
  }
  if (!still_named(fd, AT_FDCWD, path.c_str())) return records::Err{std::make_error_code(std::errc::file_exists)};
  return lock;
}

records::Result<TemporaryLock, std::error_code> make_locked_folder_at(const std::filesystem::path& path,
                                                                      unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return records::Err{last_error()};
  const int fd = ::open(path.c_str(), folder_flags);
  // Gone (or replaced) at once: a sweep took it.
  if (fd < 0) return records::Err{std::make_error_code(std::errc::file_exists)};
  auto lock = lock_new_entry(fd, path);
  ::close(fd);
  return lock;
}

records::Result<LockedFolder, std::error_code> make_locked_folder(const std::filesystem::path& parent,
                                                                  std::string_view prefix, unsigned mode,
                                                                  std::string_view suffix) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    std::string name(prefix);
    name += random_tail();
    name += suffix;
    auto path = parent / name;
    auto lock = make_locked_folder_at(path, mode);
    if (lock) return LockedFolder{std::move(path), std::move(*lock)};
    // Only a taken name is worth fresh letters; an error such as a missing parent would come back
    // each time.
    if (lock.error() != std::errc::file_exists) return records::Err{lock.error()};
  }
  return records::Err{std::make_error_code(std::errc::file_exists)};
}

// A moved-from path has no guaranteed value, so it is emptied explicitly; otherwise the old
// object's destructor could remove the folder the new one holds.
TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : folder_{std::exchange(other.folder_.path, {}), std::move(other.folder_.lock)} {}

void TemporaryFolder::remove() {
  // The path is cleared as it is handed over, so a later call, or the destructor, finds nothing to
  // remove.
  if (!folder_.path.empty()) (void)remove_tree(std::exchange(folder_.path, {}));
  folder_.lock.release();
}

std::size_t sweep_temporaries(const std::filesystem::path& folder, std::span<const TemporaryPattern> patterns) {
  // Links are followed here, since the folder itself may be reached through one; `sweep_entry`
  // refuses them for the entries.
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return 0;
  }
  std::size_t removed = 0;
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Counts whatever the listing gives, "." and ".." and foreign names included, so a huge folder
    // cannot hold up the caller.
    if (++seen > sweep_entry_limit) break;
    const std::string_view name = entry->d_name;
    if (!name.starts_with(temporary_mark)) continue;
    for (const auto& pattern : patterns) {
      if (pattern.matches == nullptr || !pattern.matches(name)) continue;
      if (sweep_entry(::dirfd(dir), entry->d_name, pattern.kind)) ++removed;
      break;
    }
  }
  ::closedir(dir);
  return removed;
}

bool remove_tree(const std::filesystem::path& path, std::string_view last) {
  struct stat st {};
  // A path that is already gone counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  remove_contents(::open(path.c_str(), folder_flags), removal_depth, last);
  // Failures inside are not reported by `remove_contents`; they show here, because a folder that
  // still holds something cannot be removed.
  return ::rmdir(path.c_str()) == 0;
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(temporary_mark)) return false;
  if (name.starts_with(".quillmar-copy-") && name.ends_with(".partial")) return true;
  const std::string_view rest = name.substr(temporary_mark.size());
  // At least one character of the word, the dash and six letters. For ".quillmar-tmp-ab12cd",
  // `rest` is "tmp-ab12cd", `dash` is 3, the loop checks "tmp", and the last line checks the tail
  // after the 14-character prefix.
  if (rest.size() < temporary_random_length + 2) return false;
  const std::size_t dash = rest.size() - temporary_random_length - 1;
  if (rest[dash] != '-') return false;
  for (std::size_t i = 0; i < dash; ++i) {
    const char c = rest[i];
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return matches_random_name(name, name.substr(0, temporary_mark.size() + dash + 1));
}

std::filesystem::path known_folder(const std::filesystem::path& path) {
  std::filesystem::path known;
  for (const auto& part : path) {
    // When the very first component is a temporary's name there is no folder before it, so the
    // whole path is given back instead of an empty one.
    if (is_temporary_name(part.native())) return known.empty() ? path : known;
    known /= part;
  }
  return path;
}

std::string failure_at(std::string_view what, const std::filesystem::path& path, const std::error_code& io) {
  std::string text(what);
  text += " at ";
  text += shown_path(known_folder(path));
  if (io) {
    text += ": ";
    text += io.message();
  }
  return text;
}

}  // namespace host
