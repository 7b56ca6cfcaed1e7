// The download's progress reports: one per 256 KiB received, and the count
// that reaches the announced size exactly, so that a fast download does not
// flood the pages and a complete body always ends with its full size.
#pragma once

#include <cstdint>
#include <optional>

#include "records/progress.hpp"

namespace app::self_update {

inline constexpr std::uint64_t progress_step = 262144;

class ProgressCounter {
 public:
  // Counts a piece of the body; the "downloading" report it calls for, if
  // any. An unknown size counts as 0.
  std::optional<records::SelfUpdateProgress> chunk(std::uint64_t length, std::optional<std::uint64_t> total);

 private:
  std::uint64_t received_ = 0;
  std::uint64_t last_report_ = 0;
};

}  // namespace app::self_update
