// The registered states of subsystems whose own modules this build does not
// have yet, in the form their services are given: each holds what its
// subsystem keeps for the whole run, registered empty. A subsystem that
// lands registers its own state type in place of the one here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app::startup {

// The alert pop-up: queued cards (as their JSON), whether its page is
// ready, and the chime flag.
struct PopupState {
  std::mutex lock;
  std::vector<std::string> pending_cards;
  bool page_ready = false;
  bool chime = false;
};

// The installation copy: one copy at a time, and its cancel flag.
struct CopyState {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};
};

// One engine install (OpenMoHAA or Reborn) at a time.
struct EngineInstallGate {
  std::atomic<bool> slot_taken{false};
};

// The OpenMoHAA installer's remembered offers (at most 8) and cancel flag.
struct OfferBook {
  std::mutex lock;
  std::vector<std::uint64_t> offer_ids;
  std::atomic<bool> cancel{false};
};

struct RebornCancel {
  std::atomic<bool> cancelled{false};
};

// The last join preview, none yet.
struct JoinCache {
  std::mutex lock;
  std::optional<std::string> address;
};

// Discord presence: off, nothing playing.
struct Presence {
  std::mutex lock;
  bool enabled = false;
  std::optional<std::string> playing;
};

// The catalogue's four maps, each behind its own lock.
struct CatalogueState {
  std::mutex entries_lock, installs_lock, screenshots_lock, played_now_lock;
  std::map<std::uint64_t, std::string> entries;
  std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> installs;
  std::map<std::pair<std::uint64_t, std::size_t>, std::string> screenshots;
  std::map<std::string, std::string> played_now;
};

// No update offer held; no install running.
struct SelfUpdateState {
  std::atomic<bool> busy{false};
  std::mutex lock;
  std::optional<std::string> offered_version;
  std::atomic<std::uint64_t> cancel_generation{0};
};

}  // namespace app::startup
