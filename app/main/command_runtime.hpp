// The async runtime that command tasks run on: a worker pool for tasks, a
// separate pool for blocking work (process scans, copies, hashing, credential
// store calls) and one thread for server sweeps (a browse and its probes:
// many small steps that cost more handed between threads than run on one).
// It is registered as state for the whole run; the dispatcher starts every
// task command on its workers. Each pool starts its threads on its first use,
// not when the runtime is made: a start pays for none before the page asks
// for work.
//
// Every piece of work started here is counted until it ends, so that a test
// tool can wait, up to a bound, for the background work a command left
// behind (analytics deliveries, for example).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "app/main/context_value.hpp"

namespace app::main {

// Told about every buffer that carried a secret once it has been wiped, while
// the buffer still exists: `what` names the buffer ("message", "value",
// "argument"), `bytes` is its content after wiping. Only tests set one.
using WipeWitness = std::function<void(std::string_view what, std::span<const char> bytes)>;

// The executor a task command runs on: the worker pool, or the sweep thread
// (a browse, whose sweep and probes run there).
enum class Executor { Workers, Sweeps };

class CommandRuntime {
 public:
  struct Options {
    std::size_t workers = 0;   // 0: one per processor, from 2 to 8
    std::size_t blocking = 4;  // threads of the blocking pool
    WipeWitness wipe_witness;
  };

  CommandRuntime();
  explicit CommandRuntime(Options options);
  // Stops the pools (work not yet started is dropped) and joins them.
  ~CommandRuntime();
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  using executor_type = asio::thread_pool::executor_type;
  executor_type workers() { return worker_pool().get_executor(); }
  executor_type blocking() { return blocking_pool().get_executor(); }
  executor_type sweeps() { return sweep_pool().get_executor(); }

  // Runs `work` detached on the workers; counted until it returns.
  void spawn(std::function<void()> work);

  // Runs the coroutine detached on the workers (or the sweep thread);
  // counted until it ends.
  template <class Awaitable>
  void spawn_coroutine(Awaitable awaitable, Executor on = Executor::Workers) {
    auto guard = std::make_shared<WorkGuard>(*this);
    asio::co_spawn(
        on == Executor::Sweeps ? sweep_pool() : worker_pool(),
        [guard, aw = std::move(awaitable)]() mutable -> asio::awaitable<void> { co_await std::move(aw); },
        asio::detached);
  }

  // Runs `work` on the blocking pool; counted until it returns.
  void spawn_blocking(std::function<void()> work);

  // Counts work that runs on a thread of its own (a game's watcher) until
  // the token is dropped. The token does not keep the runtime alive.
  std::shared_ptr<void> count_work() { return std::make_shared<WorkGuard>(*this); }

  // Waits until no counted work is left, at most `bound`; true when idle.
  bool wait_idle(std::chrono::milliseconds bound);
  std::size_t running() const;

  const WipeWitness& wipe_witness() const { return options_.wipe_witness; }

 private:
  class WorkGuard {
   public:
    explicit WorkGuard(CommandRuntime& runtime) : runtime_(runtime) { runtime_.begin(); }
    ~WorkGuard() { runtime_.end(); }
    WorkGuard(const WorkGuard&) = delete;
    WorkGuard& operator=(const WorkGuard&) = delete;

   private:
    CommandRuntime& runtime_;
  };

  void begin();
  void end();
  // The pools, made with their threads on the first call.
  asio::thread_pool& worker_pool();
  asio::thread_pool& blocking_pool();
  asio::thread_pool& sweep_pool();

  // The counters come first: the pools, destroyed before them, may still
  // release counted work that never ran. The workers come before the pools
  // whose work hands its results back to them, so they are destroyed last.
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  Options options_;
  std::once_flag workers_made_;
  std::once_flag blocking_made_;
  std::once_flag sweeps_made_;
  std::optional<asio::thread_pool> workers_;
  std::optional<asio::thread_pool> blocking_;
  std::optional<asio::thread_pool> sweeps_;
};

// The blocking pool of the run, as a body's (or its work function's)
// `asio::any_io_executor blocking` parameter receives it.
inline asio::any_io_executor blocking_pool(CommandRuntime& runtime) { return runtime.blocking(); }

template <>
struct ContextValue<asio::any_io_executor> {
  static constexpr auto make = &blocking_pool;
};

}  // namespace app::main
