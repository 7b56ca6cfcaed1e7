// The last step of a join: the game client of the session's folder, engine
// and game started connected to the server, the chat-app presence told, and
// a watch thread left to follow the game until play is over.
//
// On this system the open-source engine's native program starts directly
// and the original and patched Windows programs (told by their content)
// start through Wine. The arguments go to the program as a list, the empty
// fs_game as an empty element, nothing quoted; the program's folder is its
// working folder. The program's path is passed as the system's bytes; its
// text form, with invalid sequences replaced, serves the logs only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/join/launch/watch_game.hpp"
#include "app/presence/state.hpp"
#include "core/launch_arguments.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "host/process_launcher.hpp"
#include "records/result.hpp"
#include "records/session.hpp"
#include "records/telemetry_event.hpp"

namespace shell {
class App;
}

namespace app::join::launch {

// Why no game was started: a complete sentence (or the neighbour's error
// text) and the reason analytics counts (game_install_missing,
// engine_missing or launch_failed).
struct LaunchRefusal {
  std::string message;
  records::JoinFailureReason reason = records::JoinFailureReason::LaunchFailed;
};

// A launch request that fails its own checks.
struct LaunchRequestError {
  enum class Kind { EmptyProgram, InvalidFsGame };
  Kind kind = Kind::EmptyProgram;
  std::string value;  // the refused fs_game value
};

// "client program is empty"; "invalid fs_game value " and the value quoted,
// with '"' and '\' escaped and control characters as \n, \r, \t, \u{..}.
std::string fmt_launch_request_error(const LaunchRequestError& error);
// {its text, launch_failed}
LaunchRefusal refusal_from_request_error(const LaunchRequestError& error);

// An fs_game value the game takes: not "." or "..", no slash or backslash,
// no control character (below U+0020 or U+007F to U+009F), no '"', '+' or
// ';'. The empty value passes.
bool fs_game_acceptable(std::string_view value);

// The request, after the fs_game check and then the program check.
records::Result<core::LaunchRequest, LaunchRequestError> make_launch_request(std::string program, std::string fs_game,
                                                                             core::ServerEndpoint address,
                                                                             records::TargetGame game);

// What a launch works with; `app_launch_services` gives the program's own.
struct LaunchServices {
  std::shared_ptr<const host::HostProfile> profile;
  std::shared_ptr<const core::platform::reborn::RebornPackages> reborn;
  std::shared_ptr<host::ProcessLauncher> launcher;
  // The play's id, or none when the presence cannot be used.
  std::function<std::optional<std::uint64_t>(presence::Playing)> start_playing;
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  // Handed to the watch (its process list, clock, sleeper, presence stop,
  // capture and keep-alive); its profile is set from `profile`.
  WatchServices watch;
  ThreadStarter start_thread = &start_detached_thread;
  Reaper reap;
  // Whether an engine install holds its gate now; none counts as no.
  std::function<bool()> engine_install_running;
};

// The services of the running program: the host profile and Reborn pins of
// the run's settings, the system's launcher (with the profile's Wine), the
// registered presence and telemetry, the system's process list, the steady
// clock, a real sleep, the command runtime's count of background work and
// the engine install gate.
LaunchServices app_launch_services(shell::App& app);

// Starts the game; the process id, or why not. The original game and Reborn
// share the game's program names, so their programs are first put in place
// for the session's engine (the engine switch, which copies nothing when
// they already are): a folder may hold the other engine's programs, as after
// a Reborn install that the player did not choose. Blocks on the disk and
// the process start only: it does not wait for the game.
records::Result<std::uint32_t, LaunchRefusal> launch_client(const records::Session& session,
                                                            const core::ServerEndpoint& address,
                                                            std::string_view hostname, LaunchServices& services);

}  // namespace app::join::launch
