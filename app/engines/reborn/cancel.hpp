// The Reborn install's cancel flag, a registered state handed to both Reborn
// commands as `cancel`: cancel_reborn_install sets it, install_reborn clears
// it once it holds the engine-install gate, and the download reads it.
#pragma once

#include <atomic>

namespace app::engines::reborn {

struct RebornCancel {
  std::atomic<bool> cancelled{false};
};

}  // namespace app::engines::reborn
