#include "app/main/command_runtime.hpp"

#include <algorithm>
#include <thread>

namespace app::main {
namespace {

std::size_t worker_count(std::size_t asked) {
  if (asked > 0) return asked;
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 8);
}

}  // namespace

CommandRuntime::CommandRuntime() : CommandRuntime(Options{}) {}

CommandRuntime::CommandRuntime(Options options)
    : options_(std::move(options)),
      workers_(worker_count(options_.workers)),
      blocking_(std::max<std::size_t>(options_.blocking, 1)),
      sweeps_(1) {}

CommandRuntime::~CommandRuntime() {
  workers_.stop();
  blocking_.stop();
  sweeps_.stop();
  workers_.join();
  blocking_.join();
  sweeps_.join();
}

void CommandRuntime::spawn(std::function<void()> work) {
  auto guard = std::make_shared<WorkGuard>(*this);
  asio::post(workers_, [guard, work = std::move(work)]() { work(); });
}

void CommandRuntime::spawn_blocking(std::function<void()> work) {
  auto guard = std::make_shared<WorkGuard>(*this);
  asio::post(blocking_, [guard, work = std::move(work)]() { work(); });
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
