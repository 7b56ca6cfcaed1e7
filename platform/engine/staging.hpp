// Staging the files of an engine package: each file's bytes go into a fresh
// temporary file, kept under its temporary name and paired with the place
// it is meant for. Staging never writes to, replaces or looks at a
// destination; the package transaction puts the files in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/atomic_file.hpp"
#include "platform/engine/engine_error.hpp"
#include "records/result.hpp"

namespace platform::engine {

// One file of an overlay: its path relative to the game folder, and its bytes.
struct OverlayFile {
  std::string relative_path;
  std::vector<std::uint8_t> bytes;
};

// A kept temporary file, the full path of its destination, and the file's
// lock, held while the pair serves.
struct StagedPair {
  std::filesystem::path staged;
  std::filesystem::path destination;
  host::TemporaryLock lock;
};

// Stages one file in `folder` (which must exist); gives the kept file (its
// full path and lock). A failure is the protected-folder error when
// permission was denied, else the file-system error, naming the folder;
// nothing stays behind.
records::Result<host::KeptFile, EngineError> write_staged_file(const std::filesystem::path& folder,
                                                               std::string_view bytes,
                                                               host::FileOps& ops = host::system_file_ops());

// The destination root joined with a relative path written with "/" or "\".
std::filesystem::path join_relative(const std::filesystem::path& root, std::string_view relative);

// Stages every file in order, after removing from the staging folder the
// temporary files a killed overlay left; at the first failure removes what
// this call staged and gives that failure.
records::Result<std::vector<StagedPair>, EngineError> stage_overlay_files(const std::vector<OverlayFile>& files,
                                                                          const std::filesystem::path& staging_folder,
                                                                          const std::filesystem::path& destination_root,
                                                                          host::FileOps& ops = host::system_file_ops());

}  // namespace platform::engine
