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

struct RebornCancel {
  std::atomic<bool> cancelled{false};
};

}  // namespace app::startup
