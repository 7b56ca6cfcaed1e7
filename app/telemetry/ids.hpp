// Identifiers and times of the analytics requests: random (version 4) and
// time-ordered (version 7) UUIDs, and the request's UTC timestamp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "records/telemetry_choice.hpp"

namespace app::telemetry {

using Clock = std::function<std::chrono::system_clock::time_point()>;
// Fills the bytes from the system's random source.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// The system's random source (getrandom; never blocks once the pool is ready).
void system_random(std::span<std::uint8_t> out);

records::Uuid uuid_v4(const RandomSource& random);
// The instant's Unix milliseconds in the first 48 bits (0 before 1970).
records::Uuid uuid_v7(std::chrono::system_clock::time_point at, const RandomSource& random);

// "2024-03-05T07:08:09.012Z"; a time before 1970 gives the epoch.
std::string timestamp_text(std::chrono::system_clock::time_point at);

}  // namespace app::telemetry
