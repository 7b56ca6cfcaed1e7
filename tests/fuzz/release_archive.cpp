// A downloaded release archive as the install step plans it: whatever the
// bytes, a plan lists at most 10,000 files, each a relative path that stays
// inside the game folder, no two alike without regard to letter case, and
// never a set-id or sticky bit.
#include <set>
#include <vector>

#include "core/platform/openmohaa/archive.hpp"
#include "host/folder_names.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace om = core::platform::openmohaa;
  const auto plan = om::plan_release_archive(std::span<const std::uint8_t>(data, size));
  if (!plan) return 0;
  FUZZ_CHECK(!plan->empty() && plan->size() <= om::max_archive_files);
  std::set<std::string> keys;
  for (const auto& file : *plan) {
    FUZZ_CHECK(!file.path.empty() && file.path.front() != '/' && file.path.find(':') == std::string::npos);
    FUZZ_CHECK(file.path.find('\\') == std::string::npos);
    FUZZ_CHECK(file.path != ".." && !file.path.starts_with("../") && file.path.find("/../") == std::string::npos &&
               !file.path.ends_with("/.."));
    FUZZ_CHECK((file.mode & ~0777u) == 0);
    FUZZ_CHECK(keys.insert(host::ascii_lower(file.path)).second);
  }
  return 0;
}
