/*
 * Turns a session and a server address into a running game process with a watch that follows it.
 * launch_client identifies the folder, resolves the engine, puts that engine's programs in place,
 * builds the request, starts it and passes the process to start_watch; a failure up to the start
 * comes back as a LaunchRefusal with its reason. app_launch_services fills the LaunchServices it
 * works with from the application's registered state, and leaves functions unset or neutral where
 * a service is not registered. The fs_game check and its error text share c1_control_at, so both
 * see the same byte pairs as control characters.
 */
#include "app/join/launch/launch_client.hpp"

#include <cstdio>
#include <thread>
#include <utility>

#include "app/engines/install_gate.hpp"
#include "app/join/missing_program.hpp"
#include "app/logs/event.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_runtime.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "core/install/identify.hpp"
#include "host/display_path.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/running_check.hpp"
#include "platform/engine/switching.hpp"
#include "shell/app.hpp"

namespace app::join::launch {
namespace {

constexpr std::string_view join_target = "quillmar_app::join";

// The second byte of a UTF-8 encoded U+0080 to U+009F after 0xC2.
bool c1_control_at(std::string_view value, std::size_t i) {
  // The bounds check comes before both reads of value[i + 1], so a trailing 0xC2 gives false. The
  // casts matter where plain char is signed: a byte such as 0x85 would compare as negative. The
  // bytes C2 85 match, while C2 A9 does not.
  return static_cast<unsigned char>(value[i]) == 0xC2 && i + 1 < value.size() &&
         static_cast<unsigned char>(value[i + 1]) >= 0x80 && static_cast<unsigned char>(value[i + 1]) <= 0x9F;
}

std::string hex_escape(unsigned code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
  return buffer;
}

// Puts the programs of the session's engine in place when the folder holds
// the other engine's, as the engine selection does; the refusal's text when
// that cannot be done.
records::Result<void, std::string> put_engine_in_place(const std::filesystem::path& root, records::EngineChoice engine,
                                                       const platform::engine::EngineCapabilities& capabilities,
                                                       LaunchServices& services) {
  // Returns before the install and process checks, so neither can refuse a launch of this engine
  // here.
  if (engine == records::EngineChoice::Openmohaa) return {};
  if (services.engine_install_running && services.engine_install_running())
    return records::Err{std::string("another engine install is already running")};
  // Without a process list the switch is given a default RunningPrograms instead of being refused.
  const auto running = services.watch.processes
                           ? platform::engine::running_game_programs(*services.watch.processes, *services.profile)
                           : platform::engine::RunningPrograms{};
  auto switched = platform::engine::switch_engine(
      root, engine, running, capabilities, *services.reborn,
      [](const std::filesystem::path& kept, const std::filesystem::path& destination) {
        logs::warn(join_target, "kept a backup whose restore failed",
                   {{"path", host::display_path(destination)}, {"backup", host::display_path(kept)}});
      });
  if (!switched) return records::Err{platform::engine::fmt_engine_error(switched.error(), *services.profile)};
  // A switch that succeeded can still carry a repair report. It is only logged, and only when a
  // file was set aside; the launch goes on.
  if (const auto& repaired = *switched; repaired && repaired->aside) {
    logs::warn(join_target, "the engine state file could not be read; it was set aside and rebuilt",
               {{"path", host::display_path(repaired->path)}, {"aside", host::display_path(*repaired->aside)}});
  }
  return {};
}

}  // namespace

// Works on bytes, not on code points. Only the whole values "." and ".." are refused for their
// dots, so "..." passes, while "a/b" fails at the slash. An empty value skips the loop and is
// accepted.
bool fs_game_acceptable(std::string_view value) {
  if (value == "." || value == "..") return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // The unsigned copy keeps bytes of 0x80 and above from counting as below 0x20 where char is
    // signed, so other UTF-8 text gets through.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '"' || c == '+' || c == ';') return false;
    if (c1_control_at(value, i)) return false;
  }
  return true;
}

std::string fmt_launch_request_error(const LaunchRequestError& error) {
  if (error.kind == LaunchRequestError::Kind::EmptyProgram) return "client program is empty";
  std::string text = "invalid fs_game value \"";
  const std::string_view value = error.value;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // Each continue here goes on with the for loop, not the switch, so a character escaped by name
    // skips the checks below.
    switch (c) {
      case '"': text += "\\\""; continue;
      case '\\': text += "\\\\"; continue;
      case '\n': text += "\\n"; continue;
      case '\r': text += "\\r"; continue;
      case '\t': text += "\\t"; continue;
      case '\0': text += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      text += hex_escape(c);
    } else if (c1_control_at(value, i)) {
      text += hex_escape(static_cast<unsigned char>(value[i + 1]));
      ++i;
    } else {
      // Other bytes are copied one by one, which keeps longer UTF-8 sequences whole. Refused
      // characters such as '/' or ';' also show as they are.
      text += static_cast<char>(c);
    }
  }
  text += '"';
  return text;
}

LaunchRefusal refusal_from_request_error(const LaunchRequestError& error) {
  return {fmt_launch_request_error(error), records::JoinFailureReason::LaunchFailed};
}

records::Result<core::LaunchRequest, LaunchRequestError> make_launch_request(std::string program, std::string fs_game,
                                                                             core::ServerEndpoint address,
                                                                             records::TargetGame game) {
  // When both values are bad, the fs_game error is the one reported. The move into the error
  // happens only on this returning path, so the request below still gets an intact value.
  if (!fs_game_acceptable(fs_game))
    return records::Err{LaunchRequestError{LaunchRequestError::Kind::InvalidFsGame, std::move(fs_game)}};
  if (program.empty()) return records::Err{LaunchRequestError{LaunchRequestError::Kind::EmptyProgram, {}}};
  return core::LaunchRequest{std::move(program), std::move(fs_game), address, game};
}

LaunchServices app_launch_services(shell::App& app) {
  const session::ProgramContext program(main::run_settings(app));
  auto profile = std::make_shared<const host::HostProfile>(program.profile);

  // profile is copied into its field, not moved, because the launcher's initializer reads it
  // afterwards.
  LaunchServices services{
      .profile = profile,
      .reborn = std::make_shared<const core::platform::reborn::RebornPackages>(program.reborn),
      .launcher = std::make_shared<host::SystemLauncher>(profile->windows_runner),
      .start_playing = {},
      .wall_clock = [] { return std::chrono::system_clock::now(); },
      .watch = {},
      .start_thread = &start_detached_thread,
      .reap = {},
      .engine_install_running = {},
  };
  // The lambdas below capture presence by copy, so they can still be called after this function
  // has returned, from the watch thread too.
  if (auto presence = app.state<presence::Presence>()) {
    services.start_playing = [presence](presence::Playing playing) {
      return presence->start_playing(std::move(playing));
    };
    services.watch.stop_playing = [presence](std::uint64_t play_id) { presence->stop_playing(play_id); };
  } else {
    // With no id given, the watch has no play to clear, and stop_playing can stay unset.
    services.start_playing = [](const presence::Playing&) { return std::optional<std::uint64_t>(); };
  }
  if (auto telemetry = app.state<telemetry::Telemetry>()) services.watch.capture = telemetry::reporter(telemetry);
  // The shell's application lives until the process ends.
  services.watch.exited = [app = &app](std::string json) {
    app->emit_all(std::string(game_exited_event), std::move(json));
  };
  services.watch.processes = program.processes();
  services.watch.clock = [] { return std::chrono::steady_clock::now(); };
  services.watch.sleep = [](std::chrono::seconds span) { std::this_thread::sleep_for(span); };
  if (auto gate = app.state<engines::EngineInstallGate>()) {
    // The gate is read at each call, so the answer belongs to the moment of the launch and not to
    // the moment these services were built.
    services.engine_install_running = [gate] { return gate->holder.load() != engines::EngineInstall::None; };
  }
  if (auto runtime = app.state<main::CommandRuntime>()) {
    // The token goes before the runtime it counts in.
    struct Counted {
      // Members are destroyed in reverse order of declaration, so runtime has to stay declared
      // ahead of token.
      std::shared_ptr<main::CommandRuntime> runtime;
      std::shared_ptr<void> token;
    };
    // The work is counted from here on, before any game starts. Every copy of the watch services
    // shares this one object, so the token is released when the last copy is gone.
    services.watch.keep_alive = std::make_shared<Counted>(Counted{runtime, runtime->count_work()});
    services.reap = [runtime](std::unique_ptr<host::ChildProcess> child) {
      // A lambda that captures a unique_ptr is move-only; the shared_ptr keeps the work below
      // copyable and the child owned until wait returns.
      std::shared_ptr<host::ChildProcess> held(std::move(child));
      runtime->spawn_blocking([held] { (void)held->wait(); });
    };
  }
  return services;
}

records::Result<std::uint32_t, LaunchRefusal> launch_client(const records::Session& session,
                                                            const core::ServerEndpoint& address,
                                                            std::string_view hostname, LaunchServices& services) {
  using records::JoinFailureReason;
  const host::HostProfile& profile = *services.profile;
  logs::info(join_target, "launching client",
             {{"address", address.to_string()},
              {"game", std::string(session.game.wire_name())},
              {"engine", std::string(session.engine.wire_name())}});

  // The later steps use the root found here, not session.path.
  auto installation = core::install::identify(session.path);
  if (!installation)
    return records::Err{LaunchRefusal{installation.error().message(), JoinFailureReason::GameInstallMissing}};

  const auto capabilities = platform::engine::host_capabilities(profile);
  // Resolving comes before put_engine_in_place, so an engine that cannot be used is refused before
  // any switch is tried.
  auto engine = platform::engine::resolve_engine(installation->root, session.engine, capabilities, *services.reborn);
  if (!engine) {
    // A program the host runs but the folder lacks is named with where to set it up.
    if (engine.error().kind == platform::engine::EngineErrorKind::SelectedUnavailable)
      return records::Err{LaunchRefusal{missing_program_text(session.engine), JoinFailureReason::EngineMissing}};
    return records::Err{
        LaunchRefusal{platform::engine::fmt_engine_error(engine.error(), profile), JoinFailureReason::EngineMissing}};
  }
  if (auto in_place = put_engine_in_place(installation->root, session.engine, capabilities, services); !in_place)
    return records::Err{LaunchRefusal{std::move(in_place.error()), JoinFailureReason::LaunchFailed}};
  const auto game_engine = core::game_engine_of(session.engine);
  // The path is worked out after the switch, when the shared program names belong to the session's
  // engine.
  const auto program = platform::engine::game_program_path(installation->root, session.game, game_engine, profile);

  // The system's own bytes start the program; the text form is for the log.
  auto request = make_launch_request(program.native(), std::string(), address, session.game);
  // The fs_game passed above is empty and passes its check, so only an empty program path can be
  // refused here.
  if (!request) return records::Err{refusal_from_request_error(request.error())};
  logs::info(join_target, "starting game program", {{"path", host::display_path(program)}});

  auto started = platform::engine::run_game_program(*request, game_engine, *services.launcher);
  if (!started) {
    return records::Err{
        LaunchRefusal{platform::engine::fmt_launch_error(started.error(), profile), JoinFailureReason::LaunchFailed}};
  }
  auto process = std::move(*started);
  // Read the id now: the process is moved into the watch below, and the id is this function's
  // result.
  const auto process_id = static_cast<std::uint32_t>(process->pid());

  // The presence is told only after the start has succeeded, so a refused launch leaves no play
  // behind to clear.
  auto play_id = services.start_playing
                     ? services.start_playing({std::string(hostname), services.wall_clock(), session.game})
                     : std::nullopt;

  // The watch services are copied, not moved, so the same LaunchServices can be used for another
  // launch. The start time is taken here, after the process has started, and play time counts from
  // it.
  GameWatch watch{
      .process = std::move(process),
      .play_id = play_id,
      .started = services.watch.clock(),
      .game = session.game,
      .engine = session.engine,
      .services = services.watch,
  };
  // app_launch_services leaves the watch's own profile unset, and watch_game dereferences it.
  watch.services.profile = services.profile;
  // A watch that cannot start does not turn the launch into a failure: the game is already
  // running, so its id is returned either way.
  start_watch(std::move(watch), services.start_thread, services.reap);
  return process_id;
}

}  // namespace app::join::launch
