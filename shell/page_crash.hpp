// What a window does when the process behind its page dies: the first time
// (or the first time in a minute) it reloads the page by itself; a second
// death within a minute of the last one asks the player instead, so that a
// page that dies at every load does not reload in a loop.
#pragma once

#include <chrono>
#include <optional>

namespace shell {

inline constexpr std::chrono::seconds page_crash_window{60};

enum class PageCrashStep { Reload, Ask };

class PageCrashGuard {
 public:
  PageCrashStep on_crash(std::chrono::steady_clock::time_point now) {
    const bool again = last_ && now - *last_ < page_crash_window;
    last_ = now;
    return again ? PageCrashStep::Ask : PageCrashStep::Reload;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace shell
