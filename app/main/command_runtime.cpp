/*
 * Makes each pool on its first use, posts work to it and counts the work that has not ended. Both
 * spawns take a WorkGuard before they post, so the count rises on the calling thread and a
 * wait_idle right after a spawn cannot miss that work. The handler holds the guard until it is
 * destroyed, run or dropped, and the release that brings the count to 0 wakes wait_idle.
 */
#include "app/main/command_runtime.hpp"

#include <algorithm>
#include <thread>

namespace app::main {
namespace {

std::size_t worker_count(std::size_t asked) {
  if (asked > 0) return asked;
  const std::size_t cores = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the number is unknown: 0 becomes 2 and 16 becomes 8,
  // while an explicit 12 has already returned uncapped.
  return std::clamp<std::size_t>(cores, 2, 8);
}

}  // namespace

CommandRuntime::CommandRuntime() : CommandRuntime(Options{}) {}

CommandRuntime::CommandRuntime(Options options) : options_(std::move(options)) {}

CommandRuntime::~CommandRuntime() {
  // Made or not for good: no call is left that could make one now.
  if (workers_) workers_->stop();
  // All pools are told to stop before the first join, so a join waits for running handlers and not
  // for a queue.
  if (blocking_) blocking_->stop();
  if (sweeps_) sweeps_->stop();
  if (workers_) workers_->join();
  if (blocking_) blocking_->join();
  if (sweeps_) sweeps_->join();
}

asio::thread_pool& CommandRuntime::worker_pool() {
  std::call_once(workers_made_, [this] { workers_.emplace(worker_count(options_.workers)); });
  return *workers_;
}

asio::thread_pool& CommandRuntime::blocking_pool() {
  std::call_once(blocking_made_, [this] { blocking_.emplace(std::max<std::size_t>(options_.blocking, 1)); });
  return *blocking_;
}

asio::thread_pool& CommandRuntime::sweep_pool() {
  std::call_once(sweeps_made_, [this] { sweeps_.emplace(1); });
  return *sweeps_;
}

void CommandRuntime::spawn(std::function<void()> work) {
  auto guard = std::make_shared<WorkGuard>(*this);
  asio::post(worker_pool(), [guard, work = std::move(work)]() { work(); });
}

void CommandRuntime::spawn_blocking(std::function<void()> work) {
  auto guard = std::make_shared<WorkGuard>(*this);
  asio::post(blocking_pool(), [guard, work = std::move(work)]() { work(); });
}

bool CommandRuntime::wait_idle(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, bound, [this] { return running_ == 0; });
}

std::size_t CommandRuntime::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void CommandRuntime::begin() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void CommandRuntime::end() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

}  // namespace app::main
