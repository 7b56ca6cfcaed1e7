// The chat-app presence state: what is played, whether the player shares
// it, and the one live connection. One lock, held for field changes only;
// nothing waits or talks to the chat app while it is held. A generation
// counter, not the lock, keeps connections apart: every change of what is
// played or of the switch steps it and stops the live connection, and a
// connection is adopted only while its job's generation is the current one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/presence/activity.hpp"
#include "records/enums.hpp"

namespace app::presence {

// The stop signal of one connection. The sender fires when it is dropped
// (or fired); the receiver sees it even when it starts listening later.
class StopSignal {
 public:
  // Fires now (once), or at once when `on_stop` is set after the fact.
  void fire();
  bool fired() const;
  // Runs `on_stop` (any thread) when the signal fires; at once if it has.
  void on_stop(std::function<void()> handler);

 private:
  mutable std::mutex mutex_;
  bool fired_ = false;
  std::function<void()> handler_;
};

class StopSender {
 public:
  explicit StopSender(std::shared_ptr<StopSignal> signal) : signal_(std::move(signal)) {}
  StopSender(StopSender&&) = default;
  StopSender& operator=(StopSender&& other) noexcept {
    if (this != &other) {
      drop();
      signal_ = std::move(other.signal_);
    }
    return *this;
  }
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;
  ~StopSender() { drop(); }

 private:
  void drop() {
    if (signal_) signal_->fire();
    signal_.reset();
  }
  std::shared_ptr<StopSignal> signal_;
};

// What the join flow started.
struct Playing {
  std::string hostname;
  std::chrono::system_clock::time_point started_at;
  records::TargetGame game;
};

struct PresenceState {
  std::optional<StopSender> stop;
  std::uint64_t play_id = 0;
  std::optional<Playing> playing;
  std::uint64_t play_counter = 0;
  std::uint64_t generation = 0;
  bool enabled = false;
};

// Steps the generation, drops the live connection, and gives the job to
// connect for when something is played and sharing is on. The caller holds
// the lock.
std::optional<PresenceJob> bump_generation(PresenceState& state);

// Adopts a connection whose handshake succeeded when its generation is the
// current one (its sender is kept); otherwise drops the sender at once.
bool adopt_connection(PresenceState& state, std::uint64_t generation, StopSender sender);

// The registered state. `launch` starts a connection task for a job; it
// runs after the lock is released.
class Presence {
 public:
  using Launch = std::function<void(PresenceJob)>;
  explicit Presence(Launch launch = {}) : launch_(std::move(launch)) {}

  // A new play: its id (1, 2, 3, ... within the run).
  std::optional<std::uint64_t> start_playing(Playing playing);
  // The end of the play with this id; any other id changes nothing.
  void stop_playing(std::uint64_t play_id);
  // The player's switch; the same value again changes nothing.
  void set_enabled(bool enabled);
  bool adopt(std::uint64_t generation, StopSender sender);

  // A copy of the plain fields, for tests and logs.
  struct View {
    std::uint64_t play_id = 0;
    bool playing = false;
    std::uint64_t play_counter = 0;
    std::uint64_t generation = 0;
    bool enabled = false;
    bool live = false;
  };
  View view() const;

 private:
  void launch(std::optional<PresenceJob> job);

  mutable std::mutex lock_;
  PresenceState state_;
  Launch launch_;
};

}  // namespace app::presence
