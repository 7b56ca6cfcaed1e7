// The launch layer of the engine manager: for a game folder, a game and an
// engine, which program starts the game and how, which folders the game reads
// content from, where new content goes, whether a folder can be written, and
// what the host runs.
//
// Names in the game folder are found without regard to letter case: the
// game's files were made on a system where "MOHAA.exe" and "mohaa.exe" are
// one name.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/launch_arguments.hpp"
#include "host/process_launcher.hpp"
#include "host/profile.hpp"
#include "platform/engine/engine_error.hpp"
#include "records/result.hpp"

namespace platform::engine {

using core::GameEngine;
using core::LaunchRequest;
using TargetGame = host::TargetGame;

// What the host runs: its platform and the engines in the order offered.
struct UnsupportedEngine {
  EngineChoice engine;
  EnginePlatform platform;
  // "{engine} is not supported on {platform}" ("Reborn is not supported on macOS").
  std::string message() const;
};

struct EngineCapabilities {
  EnginePlatform platform = EnginePlatform::Unsupported;
  std::vector<EngineChoice> engines;

  bool supports(EngineChoice engine) const;
  records::Result<void, UnsupportedEngine> require(EngineChoice engine) const;
};

// The same two questions as free functions.
inline bool supports_engine(const EngineCapabilities& capabilities, EngineChoice engine) {
  return capabilities.supports(engine);
}
inline records::Result<void, UnsupportedEngine> require_engine(const EngineCapabilities& capabilities,
                                                               EngineChoice engine) {
  return capabilities.require(engine);
}

// The capabilities the profile gives (a new value each call).
EngineCapabilities host_capabilities(const host::HostProfile& profile);

// The game's own data folder: "main", "mainta", "maintt".
std::string_view game_data_folder(TargetGame game);
// The folders a game reads content from, base game first.
std::vector<std::string_view> content_folder_names(TargetGame game);
// The program's file name for a game and engine.
std::string game_program_name(TargetGame game, GameEngine engine, const host::HostProfile& profile);

// The game folder joined with the program's name, spelled as found on disk
// when a file of that name exists in any letter case.
std::filesystem::path game_program_path(const std::filesystem::path& game_folder, TargetGame game, GameEngine engine,
                                        const host::HostProfile& profile);

struct InstallTarget {
  std::filesystem::path path;
  bool used_home_fallback = false;
};

struct LaunchError {
  enum class Kind {
    Protected,          // the data folder refused the write: path, io, engine
    HomeUnavailable,    // the open-source engine's home is not known
    HomeTarget,         // the home target could not be prepared: path, io
    ProgramNotFound,    // path, game
    Launch,             // path, io
    TargetUnavailable,  // the data folder failed for another reason: path, io, engine
  };
  Kind kind = Kind::Launch;
  std::filesystem::path path;
  std::error_code io;  // the source; never part of the text
  GameEngine engine = GameEngine::OriginalGame;
  TargetGame game = TargetGame::AlliedAssault;
};

// The display text; the profile names the system in the protected sentence.
std::string fmt_launch_error(const LaunchError& error, const host::HostProfile& profile);

// Starts the request's program with the engine's argument list, in the
// program's folder, without waiting for it.
records::Result<std::unique_ptr<host::ChildProcess>, LaunchError> run_game_program(const LaunchRequest& request,
                                                                                   GameEngine engine,
                                                                                   host::ProcessLauncher& launcher);

// The open-source engine's home folder, when the system gives one.
std::optional<std::filesystem::path> openmohaa_home_dir(const host::HostProfile& profile);

// The existing content folders, in reading order: for each folder name, the
// game folder's, then (open-source engine only) the home's.
std::vector<std::filesystem::path> content_directories(const std::filesystem::path& game_folder, TargetGame game,
                                                       GameEngine engine, const host::HostProfile& profile);

// Where new content goes: the game's data folder when it accepts files; for
// the open-source engine otherwise its home's data folder (created when
// missing). Only a permission refusal is a protected folder.
records::Result<InstallTarget, LaunchError> resolve_install_target(const std::filesystem::path& game_folder,
                                                                   std::string_view data_folder, GameEngine engine,
                                                                   const host::HostProfile& profile);

// The failure reported when all write-probe names are taken: it compares
// equal to std::errc::file_exists and reads "could not allocate a unique
// write probe".
std::error_code probe_names_exhausted();

// Whether a new file can be created in the folder: creates and removes
// ".quillmar-write-probe-{pid}-{i}" for the first free i of 0..15. Gives the
// I/O failure otherwise.
records::Result<void, std::error_code> probe_writable(const std::filesystem::path& folder);

// Which folder to report for an installed package file: the target when the
// file lies in a content folder at or before the target in the list, else
// the file's own folder.
std::filesystem::path owning_install_directory(const std::filesystem::path& file, const std::filesystem::path& target,
                                               const std::vector<std::filesystem::path>& content_folders);

}  // namespace platform::engine
