/*
 * Removes excess permission bits from a folder or from chosen files inside it. Each entry is first
 * opened as a descriptor, then checked with fstat and changed through that same descriptor, so a
 * rename in between cannot redirect the change to another entry.
 */
#include "host/private_modes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/atomic_file.hpp"
#include "host/unique_fd.hpp"

namespace host {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Whether `st` lets more through than `allowed`, for an entry of ours.
bool wider(const struct stat& st, unsigned allowed) {
  // With 0600 allowed, 0644 leaves 0044 and counts as wider; 0400 leaves nothing and is not
  // touched.
  return st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~static_cast<mode_t>(allowed)) != 0;
}

// Narrows the entry that `fd` (an O_PATH descriptor) holds, through the
// descriptor, so that the entry changed is the one looked at.
records::Result<bool, std::error_code> narrow_held(int fd, const struct stat& st, unsigned allowed) {
  if (!wider(st, allowed)) return false;
  // fchmod refuses an O_PATH descriptor, so the change goes through its /proc link, which leads to
  // the held entry itself.
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  if (::fchmodat(AT_FDCWD, held.c_str(), st.st_mode & static_cast<mode_t>(allowed), 0) != 0)
    return records::Err{last_error()};
  return true;
}

// ELOOP and ENOTDIR are what O_NOFOLLOW and O_DIRECTORY give for a link or a non-folder, which
// count as nothing to do.
bool left_alone(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

}  // namespace

records::Result<bool, std::error_code> narrow_folder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (left_alone(errno)) return false;
    return records::Err{last_error()};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return records::Err{last_error()};
  return narrow_held(fd.get(), st, private_folder_mode);
}

NarrowedFiles narrow_files(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& is_private) {
  NarrowedFiles narrowed;
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) {
    if (!left_alone(errno)) narrowed.failed.emplace_back(folder, last_error());
    return narrowed;
  }
  // On success the stream owns dir_fd and closedir closes it; on failure it must be closed here,
  // after errno has been read.
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    narrowed.failed.emplace_back(folder, last_error());
    ::close(dir_fd);
    return narrowed;
  }
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // The count includes "." and ".." and names that is_private turns down.
    if (++seen > narrow_entry_limit) break;
    if (!is_private(entry->d_name)) continue;
    const UniqueFd fd(::openat(::dirfd(dir), entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // O_PATH with O_NOFOLLOW opens a link itself, so the regular-file test is what drops links.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto changed = narrow_held(fd.get(), st, private_file_mode);
    if (!changed) {
      // One refusal is recorded and the loop goes on to the other files.
      narrowed.failed.emplace_back(folder / entry->d_name, changed.error());
    } else if (*changed) {
      ++narrowed.changed;
    }
  }
  ::closedir(dir);
  return narrowed;
}

}  // namespace host
