/*
 * Reads the engine state of a game folder into a record and puts a new record in its place.
 * Reading sorts each failure into damage to the file or a refusal by the system, which decides
 * whether recovery may set the file aside. Writing has two routes over the same text:
 * write_engine_state does it in one call, while prepare_engine_state must be followed by either
 * commit_engine_state or discard_engine_state.
 */
#include "platform/engine/state_file.hpp"

#include "host/small_file.hpp"
#include "records/json/json.hpp"

namespace platform::engine {
std::filesystem::path engines_folder(const std::filesystem::path& game_folder) {
  return game_folder / std::string(engines_folder_name);
}

std::filesystem::path state_file_path(const std::filesystem::path& game_folder) {
  return engines_folder(game_folder) / std::string(state_file_name);
}

EngineError engine_error_for_write(const host::AtomicFileError& error) {
  return engine_error_for_change(error.path, error.io);
}

records::Result<std::optional<StateFile>, StateReadError> read_engine_state_file(
    const std::filesystem::path& game_folder) {
  const auto path = state_file_path(game_folder);
  auto read = host::read_small_file(path, max_state_file_bytes);
  if (!read) {
    const host::SmallFileError& failed = read.error();
    switch (failed.problem) {
      // A folder without a state file is a success holding no record, so callers can start from an
      // empty one.
      case host::SmallFileProblem::Missing: return std::optional<StateFile>{};
      case host::SmallFileProblem::TooLarge:
        return records::Err{StateReadError{EngineError::malformed_state(failed.text()), true}};
      case host::SmallFileProblem::NotRegular:
      case host::SmallFileProblem::Failed: break;
    }
    // The reader's reason goes with the error, for the log.
    const auto io = failed.io ? failed.io : std::make_error_code(std::errc::invalid_argument);
    auto error = EngineError::filesystem(path, io);
    error.source = failed.reason();
    // Both remaining problems arrive here as file-system errors, but only a file of the wrong kind
    // counts as damaged. A failed read gives false, so the recovery code leaves that file where it
    // is.
    return records::Err{StateReadError{std::move(error), failed.problem == host::SmallFileProblem::NotRegular}};
  }
  const std::string& bytes = *read;

  auto state = records::json::read_text<StateFile>(bytes);
  if (!state) return records::Err{StateReadError{EngineError::malformed_state(state.error()), true}};
  // A file can parse well and still be refused: format 2 gives the unsupported-format error, again
  // marked as damaged so that it can be set aside.
  if (state->format != records::engine_state_format)
    return records::Err{StateReadError{EngineError::unsupported_state_format(state->format), true}};
  return std::optional<StateFile>(std::move(*state));
}

records::Result<std::optional<StateFile>, EngineError> read_engine_state(const std::filesystem::path& game_folder) {
  auto read = read_engine_state_file(game_folder);
  // The damaged flag is dropped here; a caller that needs it uses read_engine_state_file.
  if (!read) return records::Err{std::move(read.error().error)};
  return std::move(*read);
}

records::Result<std::string, EngineError> engine_state_text(const StateFile& state) {
  // Checked before the JSON is made, so text that is not UTF-8 gets its own message.
  if (!records::texts_are_utf8(state))
    return records::Err{EngineError::malformed_state("engine state holds text that is not valid UTF-8")};
  auto text = records::json::write_pretty(state);
  if (!text) return records::Err{EngineError::malformed_state(text.error())};
  return std::move(*text);
}

records::Result<void, EngineError> write_engine_state(const std::filesystem::path& game_folder, const StateFile& state,
                                                      host::FileOps& ops) {
  const auto folder = engines_folder(game_folder);
  std::error_code made;
  // A folder that is already there is no error and leaves the code clear.
  std::filesystem::create_directories(folder, made);
  if (made) return records::Err{engine_error_for_change(folder, made)};

  // The text is made whole before anything is written, so a record that
  // cannot be written leaves no trace.
  auto text = engine_state_text(state);
  if (!text) return records::Err{text.error()};

  auto written = host::replace_file_atomically(folder / std::string(state_file_name), *text, 0644, ops);
  if (!written) return records::Err{engine_error_for_write(written.error())};
  return {};
}

records::Result<host::KeptFile, EngineError> prepare_engine_state(const std::filesystem::path& game_folder,
                                                                  const StateFile& state, host::FileOps& ops) {
  auto text = engine_state_text(state);
  if (!text) return records::Err{text.error()};
  const auto folder = engines_folder(game_folder);
  // The temporary file is made in the state file's own folder, so the later move stays within one
  // folder. Unlike write_engine_state, this does not create the folder.
  auto kept = host::write_kept_file(folder, *text, 0644, ops);
  if (!kept) return records::Err{engine_error_for_change(folder, kept.error().io)};
  return std::move(*kept);
}

records::Result<void, EngineError> commit_engine_state(const host::KeptFile& prepared,
                                                       const std::filesystem::path& game_folder, host::FileOps& ops) {
  const auto target = state_file_path(game_folder);
  auto moved = host::move_replacing(prepared.path, target, ops);
  if (moved) return {};
  // A failed commit removes the prepared file itself, so the caller has nothing left to discard.
  discard_engine_state(prepared, ops);
  return records::Err{engine_error_for_change(target, moved.error().io)};
}

void discard_engine_state(const host::KeptFile& prepared, host::FileOps& ops) { ops.unlink(prepared.path); }

}  // namespace platform::engine
