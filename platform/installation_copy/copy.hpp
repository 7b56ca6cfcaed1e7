// The copy of a whole game folder to a writable place, all or nothing.
//
// The copy is built in a temporary folder ".quillmar-copy-{pid}-{i}.partial"
// beside the destination, which carries the marker ".quillmar-copy-incomplete"
// while it is unfinished (identification refuses any folder that has it).
// It is compared with what was measured before, identified and compared with
// the source, and only then moved into place in one rename that refuses an
// existing name; its identification then names the folder in place. The
// source is walked once: the copy goes over the entries measured, and the
// progress events are paced (`ProgressPacer`), the last one always sent.
// Any failure or cancellation removes what was built. The source is only
// read. Runs on the caller's thread (the blocking pool).
//
// The temporary folder is locked while its copy runs (`host/temporary.hpp`);
// each copy first removes from the destination's parent the temporary
// folders that no live copy holds, which killed copies left.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "host/temporary.hpp"
#include "platform/installation_copy/copy_error.hpp"
#include "platform/installation_copy/copy_file.hpp"
#include "platform/installation_copy/copy_records.hpp"
#include "records/installation.hpp"
#include "records/result.hpp"

namespace platform::installation_copy {

inline constexpr std::string_view copy_marker_name = ".quillmar-copy-incomplete";
// The marker's three texts: while files are copied in, once the copy matched
// the source, and while a failed copy is being removed.
inline constexpr std::string_view marker_copying = "copy in progress\n";
inline constexpr std::string_view marker_validated = "validated; moving into place\n";
inline constexpr std::string_view marker_incomplete = "incomplete\n";

inline constexpr int partial_folder_attempts = 64;

// Replaces the marker of `folder` with `text`, in one piece.
records::Result<void, std::error_code> write_copy_marker(const std::filesystem::path& folder, std::string_view text);

// Holds the folder being built and its lock; unless disarmed, its end marks
// the folder "incomplete\n" and removes it with everything in it (never
// following a link), ignoring failures of both. The lock goes last.
class PartialCopyGuard {
 public:
  explicit PartialCopyGuard(std::filesystem::path folder, host::TemporaryLock lock = {})
      : folder_(std::move(folder)), lock_(std::move(lock)) {}
  ~PartialCopyGuard();
  PartialCopyGuard(const PartialCopyGuard&) = delete;
  PartialCopyGuard& operator=(const PartialCopyGuard&) = delete;

  void retarget(std::filesystem::path folder) { folder_ = std::move(folder); }
  void disarm() { folder_.reset(); }

 private:
  std::optional<std::filesystem::path> folder_;
  host::TemporaryLock lock_;
};

// Whether `name` is a temporary folder's: ".quillmar-copy-", digits, "-",
// digits, ".partial".
bool is_partial_folder_name(std::string_view name);

// Removes from `parent` the temporary folders no live copy holds; gives how
// many went.
std::size_t sweep_partial_folders(const std::filesystem::path& parent);

// The first of ".quillmar-copy-{pid}-{i}.partial", i from 0 to 63, that can
// be made as a new folder in `parent`, made and locked.
records::Result<host::LockedFolder, CopyError> create_partial_folder(const std::filesystem::path& parent);

// The copy and the source agree on products, playable games, method and
// programs (final name, digest, known version); roots may differ.
records::Result<void, CopyError> snapshots_match(const records::Installation& source,
                                                 const records::Installation& copy);

// What tests put in the system's place.
struct CopySeams {
  // The free space of the destination's parent.
  std::function<records::Result<std::uint64_t, std::error_code>(const std::filesystem::path&)> free_space;
  // Told as the copy reaches each step from 14 (after the last look at the
  // cancel flag) to 20, before the step runs.
  std::function<void(int step)> reached;
  // The clock that paces the progress events.
  ProgressPacer::Now now;
};

// Copies the game folder `source` to the new folder `destination`. The
// cancel flag is read before each entry, before each chunk and once after
// the last file; a set flag ends it with CopyError::Cancelled.
records::Result<InstallationCopied, CopyError> copy_installation(const std::filesystem::path& source,
                                                                 const std::filesystem::path& destination,
                                                                 const std::atomic<bool>& cancel, const EventSink& sink,
                                                                 const CopySeams& seams = {});

}  // namespace platform::installation_copy
