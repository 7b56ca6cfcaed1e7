// The engine state file of a game folder: ".quillmar-engines/state.json",
// read whole and replaced whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/atomic_file.hpp"
#include "platform/engine/engine_error.hpp"
#include "records/engine_state.hpp"
#include "records/result.hpp"

namespace platform::engine {

using records::FileReceipt;
using records::RebornReceipt;
using records::ReceiptMap;
using records::StateFile;

inline constexpr std::string_view engines_folder_name = ".quillmar-engines";
inline constexpr std::string_view state_file_name = "state.json";
inline constexpr std::string_view original_stash_name = "original";
inline constexpr std::string_view reborn_stash_name = "reborn";

// A state file larger than this is not one of ours.
inline constexpr std::size_t max_state_file_bytes = 4 * 1024 * 1024;

std::filesystem::path engines_folder(const std::filesystem::path& game_folder);
std::filesystem::path state_file_path(const std::filesystem::path& game_folder);

// The record of a folder without a state file.
inline StateFile empty_state() { return StateFile{}; }

// The folder's state file; none when there is none. It is read by the
// small-file reader: a state file that is not a regular file (a folder, a
// pipe, a device) or cannot be read is a file-system failure whose `source`
// holds the reader's reason; one larger than the cap or that does not read
// is malformed; a format other than 1 is refused.
records::Result<std::optional<StateFile>, EngineError> read_engine_state(const std::filesystem::path& game_folder);

// A state file that cannot be read: the reader's error, and whether the
// fault is the file's own (its bytes, its size, its format, its kind: a
// folder, a pipe, a device), which setting the file aside mends, rather
// than the system's refusal to read it (access denied, a device error).
struct StateReadError {
  EngineError error;
  bool damaged = false;
};

// As read_engine_state, telling the file's own faults from the system's.
records::Result<std::optional<StateFile>, StateReadError> read_engine_state_file(
    const std::filesystem::path& game_folder);

// The state file's text: pretty JSON, two-space indent, no final line break.
// Fails (malformed) only for a text that is not valid UTF-8.
records::Result<std::string, EngineError> engine_state_text(const StateFile& state);

// Replaces the folder's state file with the record, creating
// ".quillmar-engines" when needed. A failure to create or write is the
// protected-folder error when permission was denied, else the file-system
// error; the previous file stays as it was and no temporary file remains.
records::Result<void, EngineError> write_engine_state(const std::filesystem::path& game_folder, const StateFile& state,
                                                      host::FileOps& ops = host::system_file_ops());

// A record written whole under a temporary name in ".quillmar-engines"
// (which must exist) and held there, so that the change it records can be
// made first and the record then put in place by one rename. A failure is
// the protected-folder or file-system error naming the folder, or malformed
// for a text that is not valid UTF-8; nothing stays behind.
records::Result<host::KeptFile, EngineError> prepare_engine_state(const std::filesystem::path& game_folder,
                                                                  const StateFile& state,
                                                                  host::FileOps& ops = host::system_file_ops());

// Puts a prepared record in place as the folder's state file; on failure
// the prepared file is removed and the previous state file stays.
records::Result<void, EngineError> commit_engine_state(const host::KeptFile& prepared,
                                                       const std::filesystem::path& game_folder,
                                                       host::FileOps& ops = host::system_file_ops());

// Removes a prepared record that is not to be put in place.
void discard_engine_state(const host::KeptFile& prepared, host::FileOps& ops = host::system_file_ops());

// The engine error of a failed atomic write.
EngineError engine_error_for_write(const host::AtomicFileError& error);

}  // namespace platform::engine
