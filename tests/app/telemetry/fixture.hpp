// Shared pieces of the telemetry tests: a fixed clock and random source, and
// a service pointed at a loopback capture server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/telemetry/service.hpp"
#include "tests/fakes/capture_server.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace telemetry_tests {

using namespace std::chrono;
using app::telemetry::Telemetry;

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<system_clock::time_point> now =
      std::make_shared<system_clock::time_point>(sys_days{year{2024} / 3 / 5} + 7h + 8min + 9s + 12ms);
  app::telemetry::Clock clock() const {
    return [now = now] { return *now; };
  }
  void advance(system_clock::duration d) const { *now += d; }
};

// Bytes 0x11, 0x12, ... on every call, so identifiers are predictable.
inline app::telemetry::RandomSource counting_random() {
  auto next = std::make_shared<std::uint8_t>(0x10);
  return [next](std::span<std::uint8_t> out) {
    for (auto& b : out) b = ++*next;
  };
}

inline records::Uuid fixed_id() { return *records::Uuid::parse("0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"); }

// A service with storage in `folder`, sharing on with `fixed_id`, sending to
// `server` inline (each delivery done before capture returns).
inline std::unique_ptr<Telemetry> service(const fakes::TempFolder& folder, fakes::CaptureServer& server,
                                          const ManualClock& clock, bool shared = true) {
  app::telemetry::Environment env;
  env.clock = clock.clock();
  env.random = counting_random();
  env.spawn = [](std::function<void()> work) { work(); };
  env.timeout = std::chrono::milliseconds(2000);
  return std::make_unique<Telemetry>(folder.path(), "1.5.0",
                                     app::telemetry::capture_client(server.base_address(), "  phc_testkey  "),
                                     shared ? std::optional(fixed_id()) : std::nullopt, true, std::move(env));
}

}  // namespace telemetry_tests
