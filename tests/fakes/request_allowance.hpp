// The allowance a real game server gives each source address for its
// connectionless requests (getstatus, getinfo, connect and rcon share it):
// `burst` at once, then one a `period`, and every request beyond it dropped
// without a word. It is the engine's leaky bucket: each request fills it by
// one, each whole period that passed drains one, and a full bucket drops.
//
//   RequestAllowance allowance;                       // 10 at once, then 1 a second
//   if (!allowance.admit(from.address())) continue;   // dropped
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>

#include <asio/ip/address.hpp>

namespace tests::fakes {

struct Allowance {
  std::size_t burst = 10;
  std::chrono::milliseconds period{1000};
};

// For tests that are not about the limit and fire requests faster than a
// real server takes them (their times scaled down): nothing is dropped.
inline constexpr Allowance unlimited_allowance{std::numeric_limits<std::size_t>::max(), std::chrono::milliseconds(1)};

class RequestAllowance {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RequestAllowance(Allowance allowance = {}) : allowance_(allowance) {}

  // Takes effect for the next request; what each address spent stays.
  void set(Allowance allowance);
  // Whether a request from this address (its port plays no part) is
  // answered; a refused one does not count.
  bool admit(const asio::ip::address& from, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    std::size_t filled = 0;
    Clock::time_point last{};
    bool used = false;
  };

  std::mutex mutex_;
  Allowance allowance_;
  std::map<asio::ip::address, Bucket> buckets_;
};

}  // namespace tests::fakes
