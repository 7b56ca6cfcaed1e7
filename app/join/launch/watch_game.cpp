/*
 * Follows a started game until play is over, then reports the end. start_watch moves the GameWatch
 * into a thread's work, where watch_game waits for the process, polls for running clients, and
 * then clears the presence, sends the telemetry and emits the text from game_exited_json. When no
 * thread starts, start_watch clears the presence and hands over the process itself.
 */
#include "app/join/launch/watch_game.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "platform/engine/running_check.hpp"
#include "records/json/writer.hpp"

namespace app::join::launch {

void watch_game(GameWatch watch) {
  auto& services = watch.services;
  if (!watch.process || !watch.process->wait()) return;

  auto end = services.clock();
  int unknown = 0;
  bool slept = false;
  for (;;) {
    const auto running = platform::engine::game_client_running_check(*services.processes, *services.profile);
    const auto now = services.clock();
    if (running && *running) {
      unknown = 0;
      end = now;
    } else if (running || !slept) {
      // Nothing runs any more, or the very first check cannot tell.
      end = now;
      break;
    } else if (unknown < tolerated_unknown_answers) {
      // A running answer resets the count. With a limit of 3 and checks 15 s apart, the fourth
      // unknown in a row ends the watch about 60 s after the last running answer, and end still
      // holds the time of that answer.
      ++unknown;
    } else {
      break;  // the end of play stays at the last running answer
    }
    services.sleep(check_interval);
    slept = true;
  }

  if (watch.play_id && services.stop_playing) services.stop_playing(*watch.play_id);
  const auto played = std::chrono::duration_cast<std::chrono::nanoseconds>(end - watch.started).count();
  if (services.capture) {
    services.capture(records::telemetry_event::GameExited{watch.game, watch.engine, records::play_time(played)});
  }
  if (services.exited) services.exited(game_exited_json(watch.game, watch.engine, played));
}

std::string game_exited_json(records::TargetGame game, records::EngineChoice engine, std::int64_t nanoseconds) {
  records::json::Writer writer;
  writer.begin_object();
  writer.key("game");
  writer.string(game.wire_name());
  writer.key("engine");
  writer.string(engine.wire_name());
  writer.key("played");
  writer.string(records::wire_name(records::play_time(nanoseconds)));
  writer.key("seconds");
  // Division drops the fraction, so 59.9 s gives 59; a negative span gives 0.
  writer.integer(nanoseconds < 0 ? 0 : nanoseconds / 1'000'000'000);
  writer.end_object();
  return writer.take();
}

bool start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void start_watch(GameWatch watch, const ThreadStarter& start, const Reaper& reap) {
  // The thread's work owns the watch; when it cannot start, the watch comes
  // back here untouched.
  auto held = std::make_shared<GameWatch>(std::move(watch));
  // std::function needs a copyable callable, and GameWatch holds a unique_ptr, hence the shared
  // holder. The watch is moved out only when the work runs.
  const bool started = start([held] { watch_game(std::move(*held)); });
  if (started) return;
  if (held->play_id && held->services.stop_playing) held->services.stop_playing(*held->play_id);
  if (held->process && reap) reap(std::move(held->process));
}

}  // namespace app::join::launch
