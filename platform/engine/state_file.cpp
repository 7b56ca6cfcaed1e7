#include "platform/engine/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "records/json/json.hpp"

namespace platform::engine {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::filesystem::path engines_folder(const std::filesystem::path& game_folder) {
  return game_folder / std::string(ENGINES_FOLDER);
}

std::filesystem::path state_file_path(const std::filesystem::path& game_folder) {
  return engines_folder(game_folder) / std::string(STATE_FILE_NAME);
}

EngineError engine_error_for_write(const host::AtomicFileError& error) {
  return engine_error_for_change(error.path, error.io);
}

records::Result<std::optional<StateFile>, EngineError> read_engine_state(const std::filesystem::path& game_folder) {
  const auto path = state_file_path(game_folder);
  // Opened without blocking, so that a pipe of that name cannot stall the caller.
  const FdCloser file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::optional<StateFile>{};
    return records::Err{EngineError::filesystem(path, last_error())};
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return records::Err{EngineError::filesystem(path, last_error())};
  if (!S_ISREG(st.st_mode))
    return records::Err{EngineError::filesystem(path, std::make_error_code(std::errc::invalid_argument))};
  if (static_cast<std::uint64_t>(st.st_size) > MAX_STATE_FILE_BYTES)
    return records::Err{EngineError::malformed_state("engine state file is too large")};

  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return records::Err{EngineError::filesystem(path, last_error())};
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > MAX_STATE_FILE_BYTES)
      return records::Err{EngineError::malformed_state("engine state file is too large")};
    bytes.append(buffer, static_cast<std::size_t>(got));
  }

  auto state = records::json::read_text<StateFile>(bytes);
  if (!state) return records::Err{EngineError::malformed_state(state.error())};
  if (state->format != records::ENGINE_STATE_FORMAT)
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

records::Result<void, EngineError> write_engine_state(const std::filesystem::path& game_folder,
                                                      const StateFile& state, host::FileOps& ops) {
  const auto folder = engines_folder(game_folder);
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return records::Err{engine_error_for_change(folder, made)};

  // The text is made whole before anything is written, so a record that
  // cannot be written leaves no trace.
  auto text = engine_state_text(state);
  if (!text) return records::Err{text.error()};

  auto written = host::replace_file_atomically(folder / std::string(STATE_FILE_NAME), *text, 0644, ops);
  if (!written) return records::Err{engine_error_for_write(written.error())};
  return {};
}

}  // namespace platform::engine
