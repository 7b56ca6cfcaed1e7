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

// The catalogue's four maps, each behind its own lock.
struct CatalogueState {
  std::mutex entries_lock, installs_lock, screenshots_lock, played_now_lock;
  std::map<std::uint64_t, std::string> entries;
  std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> installs;
  std::map<std::pair<std::uint64_t, std::size_t>, std::string> screenshots;
  std::map<std::string, std::string> played_now;
};

}  // namespace app::startup
