/*
 * Turns changes of play and of the sharing switch into connection jobs, and keeps the sender that
 * stops the live connection. These changes go through bump_generation under the lock, and a job
 * that comes out of it is launched once the lock is free. A connection is offered back through
 * adopt with its job's generation, so one that was overtaken by a later change is dropped.
 */
#include "app/presence/state.hpp"

#include <utility>

namespace app::presence {

void StopSignal::fire() {
  std::function<void()> handler;
  {
    std::lock_guard guard(mutex_);
    if (fired_) return;
    fired_ = true;
    // Moved out so that it runs after the lock is released; a handler that asks fired() would
    // otherwise deadlock on this mutex.
    handler = std::move(handler_);
  }
  if (handler) handler();
}

bool StopSignal::fired() const {
  std::lock_guard guard(mutex_);
  return fired_;
}

void StopSignal::on_stop(std::function<void()> handler) {
  {
    std::lock_guard guard(mutex_);
    if (!fired_) {
      handler_ = std::move(handler);
      return;
    }
  }
  if (handler) handler();
}

std::optional<PresenceJob> bump_generation(PresenceState& state) {
  ++state.generation;
  // Destroying the sender fires its signal, so a registered handler runs right here, under the
  // caller's lock, and must not call back into Presence.
  state.stop.reset();
  if (!state.playing || !state.enabled) return std::nullopt;
  return PresenceJob{state.playing->hostname, state.playing->started_at, state.playing->game, state.generation};
}

bool adopt_connection(PresenceState& state, std::uint64_t generation, StopSender sender) {
  if (generation != state.generation) return false;  // `sender` drops here: its connection stops
  state.stop.reset();
  state.stop.emplace(std::move(sender));
  return true;
}

std::optional<std::uint64_t> Presence::start_playing(Playing playing) {
  std::optional<PresenceJob> job;
  std::uint64_t id = 0;
  {
    std::lock_guard guard(lock_);
    id = ++state_.play_counter;
    state_.play_id = id;
    state_.playing = std::move(playing);
    job = bump_generation(state_);
  }
  launch(std::move(job));
  return id;
}

void Presence::stop_playing(std::uint64_t play_id) {
  std::lock_guard guard(lock_);
  // Play ids tell a late end apart: after plays 1 and 2 have started, stop_playing(1) leaves play
  // 2 running.
  if (!state_.playing || state_.play_id != play_id) return;
  state_.playing.reset();
  (void)bump_generation(state_);
}

void Presence::set_enabled(bool enabled) {
  std::optional<PresenceJob> job;
  {
    std::lock_guard guard(lock_);
    if (state_.enabled == enabled) return;
    state_.enabled = enabled;
    job = bump_generation(state_);
  }
  launch(std::move(job));
}

bool Presence::adopt(std::uint64_t generation, StopSender sender) {
  std::lock_guard guard(lock_);
  return adopt_connection(state_, generation, std::move(sender));
}

Presence::View Presence::view() const {
  std::lock_guard guard(lock_);
  return {state_.play_id, state_.playing.has_value(), state_.play_counter, state_.generation,
          state_.enabled, state_.stop.has_value()};
}

void Presence::launch(std::optional<PresenceJob> job) {
  if (job && launch_) launch_(std::move(*job));
}

}  // namespace app::presence
