// A cancel for one long operation that blocks a thread: a flag that the
// transfer checks (host::http::Request::cancel) and a condition variable
// that cuts a retry wait short. Firing it is stored: a cancel fired before
// the operation first looks is seen at that first look. Any thread may fire
// it; it never resets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/retry/retry.hpp"

namespace core::retry {

class CancelSignal {
 public:
  void fire() {
    {
      std::lock_guard lock(mutex_);
      fired_.store(true);
    }
    woken_.notify_all();
  }
  bool fired() const { return fired_.load(); }
  // The flag a transfer checks.
  const std::atomic<bool>& flag() const { return fired_; }

  // Waits `delay` unless the signal fires first: true when the whole delay
  // passed without a cancel.
  bool sleep_for(Delay delay) {
    std::unique_lock lock(mutex_);
    return !woken_.wait_for(lock, delay, [this] { return fired_.load(); });
  }

 private:
  std::atomic<bool> fired_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// The pause between two attempts of a blocking operation: true once it
// passed, false when the cancel cut it short. The real one is
// `CancelSignal::sleep_for`; tests hand in one that passes no time.
using Sleeper = std::function<bool(Delay, CancelSignal&)>;

inline bool cancellable_sleep(Delay delay, CancelSignal& cancel) { return cancel.sleep_for(delay); }

}  // namespace core::retry
