// Temporary files and folders: names of our own, a lock while their
// operation lives, and the sweep of what a killed operation left.
//
// Every temporary entry the program makes has a name that starts with
// ".quillmar-" and follows one exact pattern of its kind (a file
// ".quillmar-tmp-" and six random letters or digits; the folders of the
// staging, the OpenMoHAA install and the game-folder copy their own). Its
// operation holds an exclusive lock (flock) on the entry itself, a file's
// own open file or a folder's own descriptor, from before anyone could take
// it for dead until the operation ends. The kernel drops that lock when the
// process ends, however it ends (a kill, a crash), so an entry of ours that
// nobody holds locked is a dead operation's: `sweep_temporaries` removes
// those, and only those, from a folder.
//
// Making one: create it exclusively, lock it without waiting, then confirm
// that its name still holds the same entry. A sweep that came between the
// creation and the lock has taken the lock first and removed the entry (or
// is removing it); the maker sees that and tries a fresh name. A sweep takes
// the lock itself before it removes anything and confirms the name the same
// way, so it never removes what a live operation holds, nor an entry that
// took a swept one's place. A link is never followed, and a name that only
// looks like ours (another pattern, another kind of entry) is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "records/result.hpp"

namespace host {

// The start of every temporary name of ours.
inline constexpr std::string_view temporary_mark = ".quillmar-";
// A temporary file's name: this prefix and six random letters or digits.
inline constexpr std::string_view temporary_file_prefix = ".quillmar-tmp-";
inline constexpr std::size_t temporary_random_length = 6;

// The exclusive lock on one temporary entry, released when it goes.
class TemporaryLock {
 public:
  TemporaryLock() = default;
  // Takes over `fd`, which holds the lock.
  explicit TemporaryLock(int fd) : fd_(fd) {}
  TemporaryLock(TemporaryLock&& other) noexcept;
  TemporaryLock& operator=(TemporaryLock&& other) noexcept;
  TemporaryLock(const TemporaryLock&) = delete;
  TemporaryLock& operator=(const TemporaryLock&) = delete;
  ~TemporaryLock() { release(); }

  bool held() const { return fd_ >= 0; }
  // The descriptor that holds it (another of the same open file), or -1.
  int descriptor() const { return fd_; }
  void release();

 private:
  int fd_ = -1;
};

// Six random letters or digits.
std::string random_tail();

// Whether `name` is exactly `prefix`, six random letters or digits, then
// `suffix`.
bool matches_random_name(std::string_view name, std::string_view prefix, std::string_view suffix = {});

// Whether `name` is a temporary file's name (".quillmar-tmp-" and six).
bool is_temporary_file_name(std::string_view name);

// Locks the entry just made at `path` and open as `fd` (which stays the
// caller's; the lock keeps a copy of it) without waiting, and confirms that
// `path` still names it. Fails when a sweep took it first; the maker then
// leaves it and tries a fresh name.
records::Result<TemporaryLock, std::error_code> lock_new_entry(int fd, const std::filesystem::path& path);

// A new folder at `path` (mode before the umask), locked. `file_exists`
// when the name is taken; a sweep that took it first reads the same.
records::Result<TemporaryLock, std::error_code> make_locked_folder_at(const std::filesystem::path& path,
                                                                      unsigned mode = 0700);

// A new locked folder `prefix` + six random letters or digits + `suffix` in
// `parent`; taken names are retried with fresh letters (64 times at most).
struct LockedFolder {
  std::filesystem::path path;
  TemporaryLock lock;
};
records::Result<LockedFolder, std::error_code> make_locked_folder(const std::filesystem::path& parent,
                                                                  std::string_view prefix, unsigned mode = 0700,
                                                                  std::string_view suffix = {});

// A locked temporary folder, removed with everything in it (never following
// a link) when it goes, and only then unlocked.
class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  explicit TemporaryFolder(LockedFolder folder) : folder_(std::move(folder)) {}
  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() { remove(); }

  const std::filesystem::path& path() const { return folder_.path; }
  // Removes it now; nothing when already done.
  void remove();

 private:
  LockedFolder folder_;
};

// One kind of temporary entry: a regular file or a folder, named as
// `matches` says.
struct TemporaryPattern {
  enum class Kind : std::uint8_t { File, Folder };
  Kind kind = Kind::File;
  bool (*matches)(std::string_view name) = nullptr;
};

// The temporary files made by `host/atomic_file` and its users.
inline constexpr TemporaryPattern temporary_file_pattern{TemporaryPattern::Kind::File, &is_temporary_file_name};

// The entries of a folder looked at by one sweep, at most.
inline constexpr int sweep_entry_limit = 10'000;

// Removes from `folder` every entry that one of `patterns` names (a file
// pattern only a regular file, a folder pattern only a folder; never a link
// or anything else) and that no live operation holds locked. Failures are
// ignored: a stale entry only costs room. Gives how many went.
std::size_t sweep_temporaries(const std::filesystem::path& folder, std::span<const TemporaryPattern> patterns);

// Whether `name` is one of our temporaries' names: ".quillmar-", a word,
// "-" and six random letters or digits (a file, a staging or install
// folder), or a copy's ".quillmar-copy-…partial" folder.
bool is_temporary_name(std::string_view name);

// The folder the player knows for a path that may lie inside our
// temporaries: the path up to (not including) its first component that is
// a temporary's name; the path itself when it has none. A full disk under
// "/tmp/.quillmar-staging-ab12cd/.quillmar-tmp-ef34gh" is told as "/tmp".
std::filesystem::path known_folder(const std::filesystem::path& path);

// "<what> at <the folder the player knows>: <the system's error>", the
// text a failed file operation gives in the answers and the log.
std::string failure_at(std::string_view what, const std::filesystem::path& path, const std::error_code& io);

// Removes `path` and, when it is a folder (not a link to one), everything in
// it, never following a link. The entry of the folder named `last` goes only
// once everything else in it went, so a removal that stops part-way leaves
// it. Stops quietly at what it cannot remove; true when nothing is left at
// `path`.
bool remove_tree(const std::filesystem::path& path, std::string_view last = {});

}  // namespace host
