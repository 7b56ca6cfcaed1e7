/*
 * Makes the UUIDs and the timestamp text that analytics requests carry. Both UUID makers fill all
 * the bytes from the given random source first and then overwrite the fixed parts, so that order
 * must stay. Times pass through unix_nanos, which raises anything before 1970 to 0 and so keeps
 * the later divisions free of negative values.
 */
#include "app/telemetry/ids.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace app::telemetry {
namespace {

void set_version_and_variant(records::Uuid& id, std::uint8_t version) {
  // The version replaces the high four bits of byte 6 (0xAB becomes 0x4B for version 4), and the
  // top two bits of byte 8 become binary 10 (0xFF becomes 0xBF).
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | (version << 4));
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01 in eras of 400 years (146097 days), so a leap day falls at the end of a
  // counted year. Day 0 becomes 719468: era 4, year of era 369, day of year 306, month index 10,
  // which gives January 1 of 1969 until the last line moves it to 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::int64_t unix_nanos(std::chrono::system_clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  return ns < 0 ? 0 : ns;
}

}  // namespace

void system_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  // Bounded: getrandom fills up to 256 bytes per call and only an interrupt
  // stops it short.
  for (int attempt = 0; filled < out.size() && attempt < 64; ++attempt) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n > 0)
      filled += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      break;
  }
}

records::Uuid uuid_v4(const RandomSource& random) {
  records::Uuid id;
  random(id.bytes);
  set_version_and_variant(id, 4);
  return id;
}

records::Uuid uuid_v7(std::chrono::system_clock::time_point at, const RandomSource& random) {
  records::Uuid id;
  random(id.bytes);
  const auto ms = static_cast<std::uint64_t>(unix_nanos(at) / 1'000'000);
  // Highest byte first, so that comparing ids byte by byte follows their milliseconds.
  for (int i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  set_version_and_variant(id, 7);
  return id;
}

std::string timestamp_text(std::chrono::system_clock::time_point at) {
  const std::int64_t ns = unix_nanos(at);
  constexpr std::int64_t per_day = 86'400LL * 1'000'000'000LL;
  const std::int64_t days = ns / per_day;
  const std::int64_t rest = ns % per_day;
  const std::int64_t seconds = rest / 1'000'000'000LL;
  // Cut off, not rounded: 12,999,999 ns gives 012.
  const std::int64_t millis = (rest % 1'000'000'000LL) / 1'000'000LL;
  std::int64_t y = 1970;
  unsigned m = 1, d = 1;
  civil_from_days(days, y, m, d);
  char out[64];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(millis));
  return out;
}

}  // namespace app::telemetry
