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

// The state file's text: pretty JSON, two-space indent, no final line break.
// Fails (malformed) only for a text that is not valid UTF-8.
records::Result<std::string, EngineError> engine_state_text(const StateFile& state);

// Replaces the folder's state file with the record, creating
// ".quillmar-engines" when needed. A failure to create or write is the
// protected-folder error when permission was denied, else the file-system
// error; the previous file stays as it was and no temporary file remains.
records::Result<void, EngineError> write_engine_state(const std::filesystem::path& game_folder, const StateFile& state,
                                                      host::FileOps& ops = host::system_file_ops());

// The engine error of a failed atomic write.
EngineError engine_error_for_write(const host::AtomicFileError& error);

}  // namespace platform::engine
