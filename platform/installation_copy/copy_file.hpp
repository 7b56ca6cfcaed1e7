// One file of a game-folder copy, streamed in chunks of at most 1 MiB with
// the cancel flag read before each chunk and a progress event after each,
// and the progress event itself.
#pragma once

#include <sys/types.h>

#include <atomic>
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
inline constexpr std::size_t copy_chunk_bytes = 1024 * 1024;

// Broadcasts one event (its name and JSON payload) to every window; a
// broadcast that fails is the sink's own business.
using EventSink = std::function<void(std::string_view event, std::string json)>;

// Sends the progress record as "quillmar://installation-copy".
void emit_copy_progress(const EventSink& sink, const InstallationCopyProgress& progress);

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
// or sticky); times are not carried. Adds each chunk to copied_bytes and
// the finished file to copied_files, with an event after each.
records::Result<void, CopyError> copy_file_at(int folder_fd, const char* name, const std::filesystem::path& source,
                                              const std::filesystem::path& target, const std::atomic<bool>& cancel,
                                              InstallationCopyProgress& progress, const EventSink& sink,
                                              ChunkCopier& copier);

// The same for a file named by its path (its last component not a link).
records::Result<void, CopyError> copy_installation_file(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        const std::atomic<bool>& cancel,
                                                        InstallationCopyProgress& progress, const EventSink& sink);

}  // namespace platform::installation_copy
