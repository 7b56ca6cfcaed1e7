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

records::Result<std::optional<StateFile>, EngineError> read_engine_state(const std::filesystem::path& game_folder) {
  const auto path = state_file_path(game_folder);
  auto read = host::read_small_file(path, max_state_file_bytes);
  if (!read) {
    const host::SmallFileError& failed = read.error();
    switch (failed.problem) {
      case host::SmallFileProblem::Missing: return std::optional<StateFile>{};
      case host::SmallFileProblem::TooLarge: return records::Err{EngineError::malformed_state(failed.text())};
      case host::SmallFileProblem::NotRegular:
      case host::SmallFileProblem::Failed: break;
    }
    // The reader's reason goes with the error, for the log.
    const auto io = failed.io ? failed.io : std::make_error_code(std::errc::invalid_argument);
    auto error = EngineError::filesystem(path, io);
    error.source = failed.reason();
    return records::Err{std::move(error)};
  }
  const std::string& bytes = *read;

  auto state = records::json::read_text<StateFile>(bytes);
  if (!state) return records::Err{EngineError::malformed_state(state.error())};
  if (state->format != records::engine_state_format)
    return records::Err{EngineError::unsupported_state_format(state->format)};
  return std::optional<StateFile>(std::move(*state));
}

records::Result<std::string, EngineError> engine_state_text(const StateFile& state) {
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

}  // namespace platform::engine
