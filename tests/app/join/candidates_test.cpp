/*
 * Pins down two small helpers of the join: one decides whether a catalogue pass will install
 * anything for a given selection, the other reduces a list of installed files to the folders that
 * hold them. Both are checked with small hand-built inputs.
 */
#include "app/join/candidates.hpp"

#include <gtest/gtest.h>

#include "app/join/records.hpp"

namespace app::join {
namespace {

using Outcome = records::CatalogueOutcome;

records::CatalogueResolution resolution(Outcome outcome) {
  records::CatalogueResolution r;
  r.outcome = std::move(outcome);
  return r;
}

records::CatalogueCandidate candidate(std::uint64_t id) {
  records::CatalogueCandidate c;
  c.id = id;
  return c;
}

TEST(AnyCandidateSelected, ExactAlwaysChoicesOnlyWhenPicked) {
  const auto exact = resolution({Outcome::Exact{candidate(1), {}}});
  const auto choice = resolution({Outcome::ChoiceRequired{{candidate(5), candidate(6)}}});
  const auto none = resolution({Outcome::NoSource{}});
  // An exact match counts whatever is selected, as {none, exact} with 99 shows, while a choice
  // counts only if one of its own ids, 5 or 6, is in the set.
  const struct {
    std::vector<records::CatalogueResolution> pass;
    std::set<std::uint64_t> selected;
    bool installs;
  } cases[] = {
      {{}, {5}, false},
      {{none}, {}, false},
      {{exact}, {}, true},
      {{none, exact}, {99}, true},
      {{choice}, {}, false},
      {{choice}, {6}, true},
      {{choice, none}, {1, 99}, false},  // 1 is the exact match's id, not a choice here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(any_candidate_selected(c.pass, c.selected), c.installs)
        << c.pass.size() << " resolutions, " << c.selected.size() << " selected";
  }
}

TEST(InstallDirectories, EachFolderOnceInFirstSeenOrder) {
  // The e.pk3 path normalises to /g/AA/main and adds no second entry, MAIN stays apart because
  // letter case counts, and the bare f.pk3 has no parent folder to report.
  const std::vector<std::filesystem::path> files{"/g/AA/main/a.pk3",    "/g/AA/main/b.pk3", "/g/AA/main/sub/c.pk3",
                                                 "/g/AA//main/./e.pk3", "/g/AA/MAIN/d.pk3", "f.pk3"};
  EXPECT_EQ(install_directories_of(files),
            (std::vector<std::filesystem::path>{"/g/AA/main", "/g/AA/main/sub", "/g/AA/MAIN"}));
}

}  // namespace
}  // namespace app::join
