/*
 * Works out program names, content folders and install targets from a game folder and the host
 * profile, and starts the game. The profile supplies the engines, the home folder and OpenMoHAA's
 * program name, and names inside folders are looked up through host::join_ignoring_case. An
 * install target is settled by really creating a file: the error code from probe_writable decides
 * between success, the home fallback and the kind of LaunchError. fmt_launch_error later turns
 * that kind, with its path and error code, into the player's text.
 */
#include "platform/engine/launch_layout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/display_path.hpp"
#include "host/folder_names.hpp"
#include "host/io_errors.hpp"
#include "host/shown_path.hpp"

namespace platform::engine {

std::string UnsupportedEngine::message() const { return unsupported_engine_text(engine, platform); }

bool EngineCapabilities::supports(EngineChoice engine) const {
  return std::find(engines.begin(), engines.end(), engine) != engines.end();
}

records::Result<void, UnsupportedEngine> EngineCapabilities::require(EngineChoice engine) const {
  if (supports(engine)) return {};
  return records::Err{UnsupportedEngine{engine, platform}};
}

// The platform takes no part in supports(); it is carried along so that a refusal can name it.
EngineCapabilities host_capabilities(const host::HostProfile& profile) {
  return EngineCapabilities{profile.platform, profile.engines};
}

std::string_view game_data_folder(TargetGame game) {
  switch (game.value) {
    case TargetGame::AlliedAssault: return "main";
    case TargetGame::Spearhead: return "mainta";
    case TargetGame::Breakthrough: return "maintt";
  }
  return "main";
}

// Allied Assault needs its own case: its data folder is "main" itself, and the general form would
// list that folder twice. Breakthrough gives "main", "maintt".
std::vector<std::string_view> content_folder_names(TargetGame game) {
  if (game == TargetGame::AlliedAssault) return {"main"};
  return {"main", game_data_folder(game)};
}

// OpenMoHAA has one program for all three games, so its name comes from the profile and the game
// is not looked at.
std::string game_program_name(TargetGame game, GameEngine engine, const host::HostProfile& profile) {
  if (engine == GameEngine::OpenMohaa) return profile.openmohaa_program;
  switch (game.value) {
    case TargetGame::AlliedAssault: return "MOHAA.exe";
    case TargetGame::Spearhead: return "moh_spearhead.exe";
    case TargetGame::Breakthrough: return "moh_breakthrough.exe";
  }
  return "MOHAA.exe";
}

std::filesystem::path game_program_path(const std::filesystem::path& game_folder, TargetGame game, GameEngine engine,
                                        const host::HostProfile& profile) {
  return host::join_ignoring_case(game_folder, game_program_name(game, engine, profile));
}

namespace {

// Why a data folder that is not protected still took no file.
std::string_view unavailable_reason(const std::error_code& io) {
  if (io == std::errc::no_such_file_or_directory) return "the folder does not exist";
  if (io == std::errc::not_a_directory) return "it is not a folder";
  // std::errc has no name for an exceeded disk quota, so EDQUOT is compared by number, and only in
  // the generic category, since the same number may mean something else in another.
  if (io == std::errc::no_space_on_device || (io.category() == std::generic_category() && io.value() == EDQUOT))
    return "the disk is full";
  if (io == std::errc::io_error) return "the disk reported a read or write error";
  // Also the answer for probe_names_exhausted(), which equals file_exists and so matches none of
  // the cases above.
  return "the folder does not accept new files";
}

}  // namespace

std::string fmt_launch_error(const LaunchError& error, const host::HostProfile& profile) {
  const std::string path = host::shown_path(error.path);
  const std::string engine(core::game_engine_label(error.engine));
  switch (error.kind) {
    case LaunchError::Kind::Protected:
      return engine + " cannot install maps because " + profile.system_name + " protects " + path +
             ". Make a writable copy of the game folder first.";
    case LaunchError::Kind::HomeUnavailable: return "this operating system's OpenMoHAA home directory is unavailable";
    case LaunchError::Kind::HomeTarget: return "could not prepare OpenMoHAA home target " + path;
    case LaunchError::Kind::ProgramNotFound:
      return std::string(core::target_game_display_name(error.game)) +
             " cannot start because its game program was not found at " + path;
    case LaunchError::Kind::Launch:
      // The system's reason is the one thing the player can act on.
      return "could not launch client " + path + (error.io ? ": " + error.io.message() : std::string());
    case LaunchError::Kind::TargetUnavailable:
      return engine + " cannot install maps into " + path + ": " + std::string(unavailable_reason(error.io));
  }
  return "could not launch client " + path;
}

// The request must already hold the program's path; nothing is searched for here. The engine
// shapes the arguments and labels the error. On success the caller owns the child process.
records::Result<std::unique_ptr<host::ChildProcess>, LaunchError> run_game_program(const LaunchRequest& request,
                                                                                   GameEngine engine,
                                                                                   host::ProcessLauncher& launcher) {
  host::LaunchSpec details;
  details.program = request.program;
  details.arguments = core::build_launch_arguments(request, engine);
  const auto parent = details.program.parent_path();
  // "/games/mohaa/MOHAA.exe" starts in "/games/mohaa"; a bare file name has no parent, and the
  // working directory stays unset.
  if (!parent.empty()) details.working_directory = parent;

  auto started = launcher.start(details);
  if (started) return std::move(*started);
  const auto& failure = started.error();
  LaunchError error;
  error.path = details.program;
  error.engine = engine;
  error.game = request.game;
  // A missing program gets its own kind because its text names the game; io stays empty there, as
  // that text does not use it.
  if (failure.kind == host::SpawnError::Kind::NotFound) {
    error.kind = LaunchError::Kind::ProgramNotFound;
  } else {
    error.kind = LaunchError::Kind::Launch;
    error.io = failure.error;
  }
  return records::Err{std::move(error)};
}

std::optional<std::filesystem::path> openmohaa_home_dir(const host::HostProfile& profile) {
  return profile.openmohaa_home;
}

namespace {

LaunchError launch_error(LaunchError::Kind kind, std::filesystem::path path, std::error_code io, GameEngine engine) {
  LaunchError error;
  error.kind = kind;
  error.path = std::move(path);
  error.io = io;
  error.engine = engine;
  return error;
}

// Follows links, so a link to a folder counts as one. A path that cannot be examined counts as no
// folder.
bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// For Breakthrough on OpenMoHAA the order is the game's "main", the home's "main", the game's
// "maintt", the home's "maintt", less those that do not exist. The result can be empty.
// owning_install_directory depends on positions in such a list, so the order matters.
std::vector<std::filesystem::path> content_directories(const std::filesystem::path& game_folder, TargetGame game,
                                                       GameEngine engine, const host::HostProfile& profile) {
  const auto home = engine == GameEngine::OpenMohaa ? openmohaa_home_dir(profile) : std::nullopt;
  std::vector<std::filesystem::path> folders;
  for (const auto name : content_folder_names(game)) {
    auto in_game = host::join_ignoring_case(game_folder, name);
    if (is_folder(in_game)) folders.push_back(std::move(in_game));
    if (home) {
      auto in_home = host::join_ignoring_case(*home, name);
      if (is_folder(in_home)) folders.push_back(std::move(in_home));
    }
  }
  return folders;
}

// The game's data folder is only probed, never created; the home's is created on demand. The flag
// in the result tells the caller that the home was used.
records::Result<InstallTarget, LaunchError> resolve_install_target(const std::filesystem::path& game_folder,
                                                                   std::string_view data_folder, GameEngine engine,
                                                                   const host::HostProfile& profile) {
  const auto home = openmohaa_home_dir(profile);
  const auto target = host::join_ignoring_case(game_folder, data_folder);
  const auto probe = probe_writable(target);
  if (probe) return InstallTarget{target, false};

  // Only OpenMoHAA has a second place to try, and it does so after any probe failure, a missing
  // folder included. For the other engines the probe's error is final.
  if (engine != GameEngine::OpenMohaa) {
    const auto kind = host::is_permission_refusal(probe.error()) ? LaunchError::Kind::Protected
                                                                 : LaunchError::Kind::TargetUnavailable;
    return records::Err{launch_error(kind, target, probe.error(), engine)};
  }
  if (!home) return records::Err{launch_error(LaunchError::Kind::HomeUnavailable, {}, {}, engine)};

  const auto home_target = host::join_ignoring_case(*home, data_folder);
  std::error_code ec;
  std::filesystem::create_directories(home_target, ec);
  if (ec) return records::Err{launch_error(LaunchError::Kind::HomeTarget, home_target, ec, engine)};
  // create_directories also succeeds for a folder that was already there, which may still refuse
  // new files, so the home is probed as well.
  const auto home_probe = probe_writable(home_target);
  if (!home_probe)
    return records::Err{launch_error(LaunchError::Kind::HomeTarget, home_target, home_probe.error(), engine)};
  return InstallTarget{home_target, true};
}

namespace {

// Gives the exhausted probe its own message while default_error_condition keeps it equal to
// std::errc::file_exists, so callers can test for it without knowing this category.
class ProbeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "write probe"; }
  std::string message(int) const override { return "could not allocate a unique write probe"; }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::make_error_condition(std::errc::file_exists);
  }
};

// Error codes keep a pointer to their category and compare by its address, so there must be a
// single instance that outlives them.
const ProbeCategory& probe_category() {
  static const ProbeCategory category;
  return category;
}

constexpr int probe_slots = 16;

}  // namespace

// The value must not be 0, because an error_code of 0 tests as "no error".
std::error_code probe_names_exhausted() { return std::error_code(1, probe_category()); }

// The process id keeps two running copies off each other's names. O_EXCL refuses a name that
// exists, even as a link, so the unlink below removes a file this call made.
records::Result<void, std::error_code> probe_writable(const std::filesystem::path& folder) {
  const std::string prefix = ".quillmar-write-probe-" + std::to_string(::getpid()) + "-";
  for (int i = 0; i < probe_slots; ++i) {
    const auto path = folder / (prefix + std::to_string(i));
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // Only a taken name is worth another slot: if slot 0 is left over from a killed process with
      // the same id, slot 1 is tried. Any other error concerns the folder and ends the probe.
      if (errno == EEXIST) continue;
      return records::Err{std::error_code(errno, std::generic_category())};
    }
    ::close(fd);
    // A folder where the probe can be created but not removed counts as failed, and the probe file
    // stays behind.
    if (::unlink(path.c_str()) != 0) return records::Err{std::error_code(errno, std::generic_category())};
    return {};
  }
  return records::Err{probe_names_exhausted()};
}

namespace {

// The path's components without empty ones, so a trailing separator does
// not matter.
std::vector<std::string> components(const std::filesystem::path& path) {
  // "/games/main/" iterates as "/", "games", "main" and an empty part; without the last it equals
  // "/games/main". Links, ".." and letter case are not resolved.
  std::vector<std::string> parts;
  for (const auto& part : path) {
    auto text = part.native();
    if (!text.empty()) parts.push_back(std::move(text));
  }
  return parts;
}

}  // namespace

// With the list A, B, C and target B, a file in A or B reports B, while a file in C reports C. A
// file or target outside the list gives the file's own folder, and a file path without a folder
// gives the target.
std::filesystem::path owning_install_directory(const std::filesystem::path& file, const std::filesystem::path& target,
                                               const std::vector<std::filesystem::path>& content_folders) {
  auto parent = file.parent_path();
  if (parent.empty()) return target;
  if (content_folders.empty()) return parent;
  const auto parent_parts = components(parent);
  const auto target_parts = components(target);
  std::optional<std::size_t> i, j;
  for (std::size_t k = 0; k < content_folders.size(); ++k) {
    const auto parts = components(content_folders[k]);
    // The first match counts, so a folder listed twice keeps its earlier position.
    if (!i && parts == parent_parts) i = k;
    if (!j && parts == target_parts) j = k;
  }
  if (i && j && *j >= *i) return target;
  return parent;
}

}  // namespace platform::engine
