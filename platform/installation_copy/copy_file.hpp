// One file of a game-folder copy, streamed with the cancel flag read before
// each step, and the progress events, paced.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/installation_copy/copy_error.hpp"
#include "platform/installation_copy/copy_records.hpp"
#include "records/result.hpp"

namespace platform::installation_copy {

inline constexpr std::string_view copy_progress_event = "quillmar://installation-copy";
// A file up to this size goes in one step of the kernel's copy: its whole
// length takes a few milliseconds at most, as long as one chunk may.
inline constexpr std::size_t whole_file_bytes = 8 * 1024 * 1024;
// The step of a larger file, and of every file copied through the buffer.
inline constexpr std::size_t copy_chunk_bytes = 1024 * 1024;
// Progress events go out at most this often.
inline constexpr std::chrono::milliseconds progress_interval{100};

// Broadcasts one event (its name and JSON payload) to every window; a
// broadcast that fails is the sink's own business.
using EventSink = std::function<void(std::string_view event, std::string json)>;

// Sends the progress record as "quillmar://installation-copy".
void emit_copy_progress(const EventSink& sink, const InstallationCopyProgress& progress);

// Paces the progress events: the first state goes out at once, a later one
// only once `progress_interval` has passed since the last event sent, and
// `finish` sends the last state when it has not gone out yet.
class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;
  // Tests put their own clock in the system's place.
  using Now = std::function<Clock::time_point()>;

  explicit ProgressPacer(const EventSink& sink, Now now = {}) : sink_(sink), now_(std::move(now)) {}

  void update(const InstallationCopyProgress& progress);
  void finish(const InstallationCopyProgress& progress);

 private:
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  const EventSink& sink_;
  Now now_;
  bool sent_any_ = false;
  bool pending_ = false;
  Clock::time_point last_sent_{};
};

// What one copy keeps between its files: the one buffer (made on first use)
// and whether the file system copies chunks in the kernel.
struct ChunkCopier {
  std::unique_ptr<char[]> buffer;
  bool kernel_copy = true;
};

// Copies the regular file `name` of the open folder `folder_fd` (-1: `source`
// as a path) to the new file `target`, which must not exist. Only regular
// files are copied: anything else is CopyError::Io with `source`. The
// target gets the source's permission bits (never set-user-ID, set-group-ID
// or sticky); times are not carried. A file up to `whole_file_bytes` is
// taken in one step where the kernel copies, a larger one in chunks of
// `copy_chunk_bytes`; the cancel flag is read before each step. Adds each
// step to copied_bytes and the finished file to copied_files, telling the
// pacer after each.
records::Result<void, CopyError> copy_file_at(int folder_fd, const char* name, const std::filesystem::path& source,
                                              const std::filesystem::path& target, const std::atomic<bool>& cancel,
                                              InstallationCopyProgress& progress, ProgressPacer& pacer,
                                              ChunkCopier& copier);

// The same for a file named by its path (its last component not a link),
// with events paced on its own and its last state always sent.
records::Result<void, CopyError> copy_installation_file(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        const std::atomic<bool>& cancel,
                                                        InstallationCopyProgress& progress, const EventSink& sink);

}  // namespace platform::installation_copy
