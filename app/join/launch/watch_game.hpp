// The watch of one launched game: a thread of its own waits for the started
// process (its process identifier only), then asks every 15 s whether any
// game client still runs, and when play is over clears the chat-app
// presence of that play, reports game_exited with a coarse play time, and
// tells the pages "quillmar://game-exited" with the play time in seconds (so
// the join pane can leave its launched state, and say so when the game
// ended within seconds of its start).
//
// Everything the watch uses comes with it and is kept alive by it: the
// process list, the host profile, the clock and the sleeper (both replaced
// in tests), the presence's stop and the telemetry capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/process_launcher.hpp"
#include "host/process_list.hpp"
#include "host/profile.hpp"
#include "records/enums.hpp"
#include "records/telemetry_event.hpp"

namespace app::join::launch {

// Between two checks of the process list once the started process ended.
inline constexpr std::chrono::seconds check_interval{15};
// Unknown answers in a row tolerated after a running one; the next ends the watch.
inline constexpr int tolerated_unknown_answers = 3;

struct WatchServices {
  std::shared_ptr<host::ProcessList> processes;
  std::shared_ptr<const host::HostProfile> profile;
  std::function<std::chrono::steady_clock::time_point()> clock;
  std::function<void(std::chrono::seconds)> sleep;
  // Clears the presence when it still shows this play.
  std::function<void(std::uint64_t play_id)> stop_playing;
  std::function<void(records::TelemetryEvent)> capture;
  // Tells the pages that play is over (the event's payload, game_exited_json).
  std::function<void(std::string json)> exited;
  // Held until the watch ends (the command runtime's count of background work).
  std::shared_ptr<void> keep_alive;
};

// What the launch hands to the watch, which owns it from then on.
struct GameWatch {
  std::unique_ptr<host::ChildProcess> process;
  std::optional<std::uint64_t> play_id;
  std::chrono::steady_clock::time_point started;
  records::TargetGame game;
  records::EngineChoice engine;
  WatchServices services;
};

// The event every window hears when a watched game has ended.
inline constexpr std::string_view game_exited_event = "quillmar://game-exited";

// {"game", "engine", "played" (the telemetry bucket), "seconds" (whole seconds
// from the launch to the end of play)}.
std::string game_exited_json(records::TargetGame game, records::EngineChoice engine, std::int64_t nanoseconds);

// The body of the watch thread. A failed wait for the process ends it at
// once: no presence change, no event.
void watch_game(GameWatch watch);

// Runs the work on a new detached thread; false when no thread could be
// started (the work is then dropped unrun).
using ThreadStarter = std::function<bool(std::function<void()>)>;
bool start_detached_thread(std::function<void()> work);

// Takes over a started process that no watch can follow, and collects it
// once it ends.
using Reaper = std::function<void(std::unique_ptr<host::ChildProcess>)>;

// Starts the watch on its thread. When that cannot start, the play's
// presence is cleared at once and the process goes to the reaper.
void start_watch(GameWatch watch, const ThreadStarter& start, const Reaper& reap);

}  // namespace app::join::launch
