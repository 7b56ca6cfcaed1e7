// The OpenMoHAA offers: the status command remembers the release it found
// under a fresh offer id, and the install command installs exactly the
// release of the id the page names, never a newer one published between.
// At most 8 offers are held; the book also carries the running install's
// cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/platform/openmohaa/release.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"

namespace records {
struct OpenMohaaRelease;
}

namespace app::engines::openmohaa {

using core::platform::openmohaa::SelectedRelease;
using host::ReleaseTarget;

inline constexpr std::size_t max_offers = 8;

struct RememberedOffer {
  std::uint64_t offer_id = 0;
  std::filesystem::path game_root;
  ReleaseTarget target = ReleaseTarget::LinuxAmd64;
  SelectedRelease release;
};

// The last release look-up that failed, for the folder and platform it was
// made for: an install of an offer that is not known then says why there is
// none.
struct FailedLookup {
  std::filesystem::path game_root;
  ReleaseTarget target = ReleaseTarget::LinuxAmd64;
  records::EngineFailureKind kind = records::EngineFailureKind::Internal;
  std::string why;  // the failure's text and its cause
};

// Registered state, one per process.
struct OfferBook {
  std::mutex lock;
  std::deque<RememberedOffer> offers;  // oldest first
  std::optional<FailedLookup> failed_lookup;
  std::atomic<std::uint64_t> next_offer_id{0};
  std::atomic<bool> cancel_requested{false};
};

// Remembers the release under a new id (the oldest offer goes past 8); a
// failed look-up of that folder and platform is forgotten.
std::uint64_t remember_offer(OfferBook& book, std::filesystem::path game_root, ReleaseTarget target,
                             SelectedRelease release);

// Remembers that the look-up for that folder and platform failed, and why.
void remember_failed_lookup(OfferBook& book, std::filesystem::path game_root, ReleaseTarget target,
                            const core::platform::openmohaa::OpenMohaaError& error);

// A copy of the offer. Otherwise, when the last look-up for `game_root`
// and `target` failed, that failure (`lookup_failed`); else the kind
// "internal" with the expired text.
records::Result<RememberedOffer, records::OpenMohaaFailure> find_offer(OfferBook& book, std::uint64_t offer_id,
                                                                       const std::filesystem::path& game_root,
                                                                       ReleaseTarget target);

// The package as the page shows it.
records::OpenMohaaRelease build_offer(const SelectedRelease& release, std::uint64_t offer_id);

}  // namespace app::engines::openmohaa
