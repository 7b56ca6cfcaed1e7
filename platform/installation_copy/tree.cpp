/*
 * Walks a folder tree through descriptors, measures it, and goes over a recorded listing again,
 * handing each entry to a visitor. measure runs walk_tree with a visitor that adds up sizes and,
 * when asked, records names and depths; replay_listing later makes the same sequence of visits
 * from those records. Both passes keep a stack of open folders instead of recursing, so open
 * descriptors grow with depth, and the stack's destructor closes them on an early return.
 */
#include "platform/installation_copy/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform::installation_copy {
namespace {

// O_NOFOLLOW guards only the last component: links earlier in the root's path are still followed,
// while below the root each open names a single component.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

bool is_dot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The open folders from the root down to the one being listed.
struct Frame {
  DIR* dir;
  std::filesystem::path path;
  std::filesystem::path relative;
};

class FolderStack {
 public:
  ~FolderStack() {
    for (auto& frame : frames_) ::closedir(frame.dir);
  }
  std::vector<Frame>& frames() { return frames_; }
  void pop() {
    ::closedir(frames_.back().dir);
    frames_.pop_back();
  }

 private:
  std::vector<Frame> frames_;
};

// Takes over a descriptor straight from open or openat, whose errno it reads when fd is negative.
// On success, closedir on the stream closes the descriptor too.
records::Result<DIR*, int> open_folder(int fd) {
  if (fd < 0) return records::Err{errno};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return records::Err{error};
  }
  return dir;
}

// Does not clamp: when the sum would pass the maximum it stays as it was and the answer is false.
// Subtracting from the maximum keeps the test itself from wrapping.
bool add_saturating(std::uint64_t& sum, std::uint64_t value) {
  if (sum > std::numeric_limits<std::uint64_t>::max() - value) return false;
  sum += value;
  return true;
}

}  // namespace

records::Result<void, CopyError> walk_tree(const std::filesystem::path& root, const WalkVisitor& visit) {
  auto opened = open_folder(::open(root.c_str(), folder_flags));
  if (!opened) return records::Err{CopyError::walk(opened.error())};
  FolderStack stack;
  stack.frames().push_back({*opened, root, {}});

  struct stat st {};
  if (::fstat(::dirfd(*opened), &st) != 0) return records::Err{CopyError::walk(errno)};
  const std::filesystem::path no_relative;
  if (auto done = visit({root, no_relative, EntryKind::Folder, -1, "", 0, st.st_mode}); !done) return done;

  std::uint64_t entries = 0;
  // Depth first: the stream on top is read, a folder found is pushed and read to its end, and then
  // its parent's stream goes on where it stopped.
  while (!stack.frames().empty()) {
    DIR* const dir = stack.frames().back().dir;
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return records::Err{CopyError::walk(errno)};
      stack.pop();
      continue;
    }
    if (is_dot(entry->d_name)) continue;
    if (++entries > max_walk_entries) return records::Err{CopyError::walk(EOVERFLOW)};
    const int folder_fd = ::dirfd(dir);
    if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return records::Err{CopyError::walk(errno)};
    const EntryKind kind = kind_of(st.st_mode);
    std::filesystem::path path = stack.frames().back().path / entry->d_name;
    std::filesystem::path relative = stack.frames().back().relative / entry->d_name;
    const std::uint64_t size = kind == EntryKind::File ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (auto done = visit({path, relative, kind, folder_fd, entry->d_name, size, st.st_mode}); !done) return done;
    if (kind != EntryKind::Folder) continue;
    // The root is one of the frames: a folder at depth 127 is opened as the 128th, one at depth
    // 128 is visited and then ends the walk, even if empty.
    if (stack.frames().size() >= max_walk_depth) return records::Err{CopyError::walk(ELOOP)};
    auto sub = open_folder(::openat(folder_fd, entry->d_name, folder_flags));
    if (!sub) return records::Err{CopyError::walk(sub.error())};
    stack.frames().push_back({*sub, std::move(path), std::move(relative)});
  }
  return {};
}

namespace {

// The measuring walk; with a listing, each entry below the root is kept.
records::Result<FolderTotals, CopyError> measure(const std::filesystem::path& root, FolderListing* listing) {
  FolderTotals totals;
  auto walked = walk_tree(root, [&](const WalkEntry& entry) -> records::Result<void, CopyError> {
    // Refused before anything is recorded, which is why a listing holds no link.
    if (entry.kind == EntryKind::Link) return records::Err{CopyError::at(CopyError::Kind::Link, entry.path)};
    if (listing && !entry.relative.empty()) {
      // The walk's depth bound keeps this within 16 bits.
      const auto depth = static_cast<std::uint16_t>(std::distance(entry.relative.begin(), entry.relative.end()));
      // The offset is taken before the name is appended: "main" then "maps" start at 0 and 5,
      // counting the NUL. Offsets stay valid when the string reallocates; pointers would not.
      listing->entries.push_back({listing->names.size(), depth, entry.kind});
      listing->names.append(entry.name);
      listing->names.push_back('\0');
    }
    if (entry.kind == EntryKind::Folder) return {};
    // Pipes, sockets and devices arrive here too, each counting as one file of 0 bytes.
    if (!add_saturating(totals.bytes, entry.size) || !add_saturating(totals.files, 1))
      return records::Err{CopyError::of(CopyError::Kind::TooLarge)};
    return {};
  });
  if (!walked) return records::Err{std::move(walked).error()};
  return totals;
}

}  // namespace

records::Result<FolderTotals, CopyError> walk_game_folder(const std::filesystem::path& root) {
  return measure(root, nullptr);
}

records::Result<FolderListing, CopyError> list_game_folder(const std::filesystem::path& root) {
  FolderListing listing;
  auto totals = measure(root, &listing);
  if (!totals) return records::Err{std::move(totals).error()};
  listing.totals = *totals;
  return listing;
}

records::Result<void, CopyError> replay_listing(const std::filesystem::path& root, const FolderListing& listing,
                                                const WalkVisitor& visit) {
  // The open folders from the root down to the parent of the entry at hand.
  struct Open {
    int fd;
    std::filesystem::path path;
    std::filesystem::path relative;
  };
  struct OpenStack {
    std::vector<Open> folders;
    ~OpenStack() {
      for (auto& folder : folders) ::close(folder.fd);
    }
    void pop() {
      ::close(folders.back().fd);
      folders.pop_back();
    }
  } stack;

  const int root_fd = ::open(root.c_str(), folder_flags);
  if (root_fd < 0) return records::Err{CopyError::walk(errno)};
  stack.folders.push_back({root_fd, root, {}});
  const std::filesystem::path no_relative;
  if (auto done = visit({root, no_relative, EntryKind::Folder, -1, "", 0, 0}); !done) return done;

  // The stack must hold as many folders as the entry is deep. After "main" (depth 1) and "main/a"
  // (depth 2), an entry of depth 1 closes "main" and has the root as its parent.
  for (const auto& entry : listing.entries) {
    while (stack.folders.size() > entry.depth) stack.pop();
    // Depth 0 has just closed the root as well; a depth beyond the stack means that no open folder
    // can be the entry's parent.
    if (entry.depth == 0 || stack.folders.size() != entry.depth) return records::Err{CopyError::walk(EINVAL)};
    const Open& parent = stack.folders.back();
    const char* name = listing.names.c_str() + entry.name_at;
    std::filesystem::path path = parent.path / name;
    std::filesystem::path relative = parent.relative / name;
    if (auto done = visit({path, relative, entry.kind, parent.fd, name, 0, 0}); !done) return done;
    if (entry.kind != EntryKind::Folder) continue;
    // The parent reference points into the stack's vector, so its last use is here, before
    // push_back may move the elements.
    const int fd = ::openat(parent.fd, name, folder_flags);
    if (fd < 0) return records::Err{CopyError::walk(errno)};
    stack.folders.push_back({fd, std::move(path), std::move(relative)});
  }
  return {};
}

records::Result<std::uint64_t, std::error_code> free_space(const std::filesystem::path& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return records::Err{std::error_code(errno, std::generic_category())};
  const std::uint64_t blocks = vfs.f_bavail;
  const std::uint64_t size = vfs.f_frsize;
  // Dividing first finds an overflow before the multiplication, and the zero test keeps the
  // division valid. With 4096-byte units, 2^52 blocks is the first count that saturates.
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size)
    return std::numeric_limits<std::uint64_t>::max();
  return blocks * size;
}

}  // namespace platform::installation_copy
