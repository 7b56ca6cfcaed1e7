/*
 * Counts received bytes and decides which pieces of a download call for a report.
 */
#include "app/self_update/progress.hpp"

#include <limits>

namespace app::self_update {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<records::SelfUpdateProgress> ProgressCounter::chunk(std::uint64_t length,
                                                                  std::optional<std::uint64_t> total) {
  received_ = saturating_add(received_, length);
  // With a total of 500000, pieces of 200000, 200000 and 100000 give 200000 (silent), 400000 (a
  // step passed) and 500000 (reported as the total, though below 400000 + 262144).
  if (received_ != total.value_or(0) && received_ < saturating_add(last_report_, progress_step)) return std::nullopt;
  last_report_ = received_;
  return records::SelfUpdateProgress{records::SelfUpdateProgress::Downloading{received_, total}};
}

}  // namespace app::self_update
