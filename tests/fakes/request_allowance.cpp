/*
 * Keeps one leaky bucket per source address under a mutex, drained by the elapsed time when admit
 * is called rather than by a timer.
 */
#include "tests/fakes/request_allowance.hpp"

#include <algorithm>

namespace tests::fakes {

void RequestAllowance::set(Allowance allowance) {
  std::lock_guard lock(mutex_);
  allowance_ = allowance;
}

bool RequestAllowance::admit(const asio::ip::address& from, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Bucket& bucket = buckets_[from];
  // At least one clock tick, so a zero period can't divide by zero.
  const auto period = std::max<Clock::duration>(allowance_.period, Clock::duration(1));
  const auto interval = now - bucket.last;
  if (!bucket.used || interval < Clock::duration::zero()) {
    bucket = Bucket{0, now, true};
  } else {
    const auto drained = static_cast<std::size_t>(interval / period);
    // A bucket idle for longer than it holds starts empty, its clock now.
    if (drained > bucket.filled) {
      bucket.filled = 0;
      bucket.last = now;
    } else {
      bucket.filled -= drained;
      // Keeps the unfinished period: with 3 filled, a 1000 ms period and 2500 ms gone, 2 drain and
      // last is set 500 ms back.
      bucket.last = now - interval % period;
    }
  }
  if (bucket.filled >= allowance_.burst) return false;
  ++bucket.filled;
  return true;
}

}  // namespace tests::fakes
