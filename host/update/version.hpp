// Semantic versions (https://semver.org, 2.0.0) and their precedence: the
// release numbers, then a pre-release (which ranks below its release), its
// identifiers compared one by one (numbers as numbers, below any text);
// build metadata is read and ignored. A leading "v" is accepted.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // the pre-release identifiers, empty for a release
};

// None for anything that is not a semantic version (at most 256 characters).
std::optional<Version> parse_version(std::string_view text);

// Precedence: less, equal (also for versions that differ only in build
// metadata) or greater.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace host::update
