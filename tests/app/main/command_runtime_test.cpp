/*
 * Checks how results become answers and how the runtime runs and counts work. The answer helpers
 * turn values, records and text into JSON, or into an error when a value cannot be written. The
 * runtime tests hold work open or post it between threads, then use wait_idle to see the counted
 * work finish within a time limit.
 */
#include "app/main/command_runtime.hpp"
#include "app/main/answer.hpp"

#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace app::main {
namespace {

TEST(Answers, RecordsAndUnwritableResults) {
  // The path ends in a byte that is not valid UTF-8, so it cannot be written as JSON and the
  // answer becomes an error instead of altered text.
  Answer path = resolve_json(std::optional<std::filesystem::path>(std::string("/games/\xff")));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().to_json(), "\"JSON error: path contains invalid UTF-8 characters\"");
  Answer none = resolve_json(std::optional<std::string>());
  EXPECT_EQ(*none, "null");
  Answer admin = reject_record(records::admin_failure::not_in_admin());
  EXPECT_EQ(admin.error().to_json(), R"({"message":"This server is not in Admin.","reason":"unknown_server"})");
  EXPECT_EQ(reject_text("say \"hi\"").error().to_json(), R"("say \"hi\"")");
}

TEST(CommandRuntime, WaitsForCountedWorkWithinItsBound) {
  CommandRuntime::Options options;
  options.workers = 2;
  CommandRuntime runtime(options);
  std::promise<void> release;
  // A shared future can be copied into both jobs, so one set_value releases them together.
  std::shared_future<void> released = release.get_future().share();
  runtime.spawn([released] { released.wait(); });
  runtime.spawn_blocking([released] { released.wait(); });
  // Both jobs are still blocked, so the wait must give up at its bound and report false. The count
  // of 2 shows that blocking work is included.
  EXPECT_FALSE(runtime.wait_idle(std::chrono::milliseconds(1)));
  EXPECT_EQ(runtime.running(), 2u);
  release.set_value();
  EXPECT_TRUE(runtime.wait_idle(std::chrono::seconds(5)));
  EXPECT_EQ(runtime.running(), 0u);
}

// A sweep and its probes share one thread: whatever runs there, posted from
// wherever, runs on the same thread, never on a worker.
TEST(CommandRuntime, SweepsRunOnOneThreadOfTheirOwn) {
  CommandRuntime::Options options;
  options.workers = 4;
  CommandRuntime runtime(options);
  std::mutex lock;
  std::set<std::thread::id> sweep_threads;
  std::set<std::thread::id> worker_threads;
  std::promise<void> all_ran;
  // Each of the 128 jobs notes itself twice, once on a worker and once on the sweep thread, which
  // makes 256.
  int left = 4 * 64;
  const auto note = [&](std::set<std::thread::id>& into) {
    std::lock_guard guard(lock);
    into.insert(std::this_thread::get_id());
    // The count changes under the lock, so exactly one call sees it reach zero. A promise may be
    // set only once.
    if (--left == 0) all_ran.set_value();
  };
  for (int i = 0; i < 4 * 32; ++i) {
    // Half of them posted from the workers, as a command body does.
    runtime.spawn([&] {
      note(worker_threads);
      asio::post(runtime.sweeps(), [&] { note(sweep_threads); });
    });
  }
  auto ran = all_ran.get_future();
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(runtime.wait_idle(std::chrono::seconds(5)));
  std::lock_guard guard(lock);
  ASSERT_EQ(sweep_threads.size(), 1u);
  EXPECT_FALSE(worker_threads.contains(*sweep_threads.begin()));
}

}  // namespace
}  // namespace app::main
