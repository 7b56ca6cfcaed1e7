#include "shell/page_crash.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using shell::PageCrashStep;

TEST(PageCrashGuard, ReloadsOnceAMinuteAndAsksOnASecondDeathWithinIt) {
  shell::PageCrashGuard guard;
  const std::chrono::steady_clock::time_point start{100s};
  EXPECT_EQ(guard.on_crash(start), PageCrashStep::Reload);
  EXPECT_EQ(guard.on_crash(start + 59s), PageCrashStep::Ask);
  // Counted from the last death: another within a minute asks again.
  EXPECT_EQ(guard.on_crash(start + 118s), PageCrashStep::Ask);
  EXPECT_EQ(guard.on_crash(start + 178s), PageCrashStep::Reload);
}

}  // namespace
