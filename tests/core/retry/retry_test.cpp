#include "core/retry/retry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "tests/core/discovery/run_async.hpp"

namespace core::retry {
namespace {

using namespace std::chrono_literals;
using tests::run_async;

// A pause that passes no real time and remembers what it was asked.
struct FakePauses {
  std::vector<Delay> taken;
  Pause pause() {
    return [this](Delay d) -> asio::awaitable<bool> {
      taken.push_back(d);
      co_return true;
    };
  }
};

// The loop every caller runs: `outcomes` are the attempts' results in turn
// (true a success, false a failure), `retryable` judges each failure.
struct LoopRun {
  int attempts = 0;
  bool succeeded = false;
  int reported_failure = -1;  // the attempt whose failure was reported
};

LoopRun run_loop(RetrySchedule schedule, std::vector<bool> outcomes, std::vector<bool> retryable, FakePauses& pauses) {
  auto loop = [&]() -> asio::awaitable<LoopRun> {
    LoopRun run;
    for (std::size_t attempt = 0;; ++attempt) {
      const std::size_t i = static_cast<std::size_t>(run.attempts++);
      if (outcomes.at(i)) {
        run.succeeded = true;
        co_return run;
      }
      if (!co_await wait_before_retry(schedule, attempt, retryable.at(i), pauses.pause())) {
        run.reported_failure = static_cast<int>(i);
        co_return run;
      }
    }
  };
  return run_async(loop());
}

TEST(WaitBeforeRetry, TheLoopsEdgeCases) {
  {  // Not retryable: one attempt, no pause.
    FakePauses p;
    const LoopRun r = run_loop(content_download_schedule, {false}, {false}, p);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.reported_failure, 0);
    EXPECT_TRUE(p.taken.empty());
  }
  {  // Always retryable: four attempts, 1 s, 3 s and 10 s between them.
    FakePauses p;
    const LoopRun r = run_loop(content_download_schedule, {false, false, false, false}, {true, true, true, true}, p);
    EXPECT_EQ(r.attempts, 4);
    EXPECT_EQ(r.reported_failure, 3);
    EXPECT_EQ(p.taken, (std::vector<Delay>{1000ms, 3000ms, 10000ms}));
  }
  {  // Retryable, then not: two attempts, one pause of 1 s, the second reported.
    FakePauses p;
    const LoopRun r = run_loop(content_download_schedule, {false, false}, {true, false}, p);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_EQ(r.reported_failure, 1);
    EXPECT_EQ(p.taken, (std::vector<Delay>{1000ms}));
  }
  {  // An empty schedule: exactly one attempt.
    FakePauses p;
    const LoopRun r = run_loop({}, {false}, {true}, p);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_TRUE(p.taken.empty());
  }
  {  // Success on the second attempt: the first failure is reported nowhere.
    FakePauses p;
    const LoopRun r = run_loop(master_list_schedule, {false, true}, {true, true}, p);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.reported_failure, -1);
    EXPECT_EQ(p.taken, (std::vector<Delay>{1000ms}));
  }
  {  // The master list: three attempts at most, 4 s of pauses.
    FakePauses p;
    const LoopRun r = run_loop(master_list_schedule, {false, false, false}, {true, true, true}, p);
    EXPECT_EQ(r.attempts, 3);
    EXPECT_EQ(p.taken, (std::vector<Delay>{1000ms, 3000ms}));
  }
}

TEST(WaitBeforeRetry, OnTheRealTimerGivingUpDoesNotWait) {
  // A schedule of an hour: only a refusal can return here.
  const std::array<Delay, 1> schedule{std::chrono::hours(1)};
  EXPECT_FALSE(run_async(wait_before_retry(schedule, 0, false)));
  EXPECT_FALSE(run_async(wait_before_retry(schedule, 1, true)));
  const std::array<Delay, 1> short_schedule{1ms};
  EXPECT_TRUE(run_async(wait_before_retry(short_schedule, 0, true)));
}

TEST(WaitBeforeRetry, ACancelledWaitEndsAtOnceWithNoFurtherAttempt) {
  const std::array<Delay, 1> schedule{std::chrono::hours(1)};
  asio::io_context context;
  asio::cancellation_signal cancel;
  std::optional<bool> outcome;
  asio::co_spawn(context, wait_before_retry(schedule, 0, true),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, bool again) { outcome = again; }));
  // Cancel once the wait has begun.
  asio::steady_timer soon(context, 1ms);
  soon.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::terminal); });
  const auto started = std::chrono::steady_clock::now();
  context.run_for(std::chrono::seconds(30));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(*outcome);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace core::retry
