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

// Registered state, one per process.
struct OfferBook {
  std::mutex lock;
  std::deque<RememberedOffer> offers;  // oldest first
  std::atomic<std::uint64_t> next_offer_id{0};
  std::atomic<bool> cancel_requested{false};
};

// Remembers the release under a new id (the oldest offer goes past 8).
std::uint64_t remember_offer(OfferBook& book, std::filesystem::path game_root, ReleaseTarget target,
                             SelectedRelease release);

// A copy of the offer; the kind "internal" with the expired text otherwise.
records::Result<RememberedOffer, records::OpenMohaaFailure> find_offer(OfferBook& book, std::uint64_t offer_id);

// The package as the page shows it.
records::OpenMohaaRelease build_offer(const SelectedRelease& release, std::uint64_t offer_id);

}  // namespace app::engines::openmohaa
