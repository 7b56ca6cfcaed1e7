/*
 * Keeps the offers that tie an install to one exact release. A lookup ends in either
 * `remember_offer` or `remember_failed_lookup`, and `find_offer` later redeems the id or explains
 * why there is none. The deque and the single failure slot are shared state under `book.lock`,
 * while ids come from an atomic counter outside it.
 */
#include "app/engines/openmohaa/offers.hpp"

#include <utility>

#include "records/engine_status.hpp"

namespace app::engines::openmohaa {

std::uint64_t remember_offer(OfferBook& book, std::filesystem::path game_root, ReleaseTarget target,
                             SelectedRelease release) {
  // Taken before the lock: two status calls never share an id.
  const std::uint64_t id = book.next_offer_id.fetch_add(1);
  const std::lock_guard held(book.lock);
  // Only a failure for this same folder and target is dropped; one for another folder stays and
  // can still explain a miss there.
  if (book.failed_lookup && book.failed_lookup->game_root == game_root && book.failed_lookup->target == target)
    book.failed_lookup.reset();
  // Evicting before the push keeps the deque at the limit: with ids 0 to 7 held, adding id 8 drops
  // the entry at the front.
  if (book.offers.size() >= max_offers) book.offers.pop_front();
  book.offers.push_back(RememberedOffer{id, std::move(game_root), target, std::move(release)});
  return id;
}

void remember_failed_lookup(OfferBook& book, std::filesystem::path game_root, ReleaseTarget target,
                            const core::platform::openmohaa::OpenMohaaError& error) {
  // The text is put together before the lock is taken; a message "a" with cause "b" is stored as
  // "a: b".
  std::string why = error.message();
  if (!error.cause.empty()) why += ": " + error.cause;
  const std::lock_guard held(book.lock);
  // There is one slot, so a later failure replaces the earlier one even when it concerns another
  // folder.
  book.failed_lookup = FailedLookup{std::move(game_root), target, error.failure_kind(), std::move(why)};
}

records::Result<RememberedOffer, records::OpenMohaaFailure> find_offer(OfferBook& book, std::uint64_t offer_id,
                                                                       const std::filesystem::path& game_root,
                                                                       ReleaseTarget target) {
  const std::lock_guard held(book.lock);
  // The id alone decides a hit. Folder and target are not compared here, so the caller has to
  // check them on the result. A copy is returned because the entry may be evicted once the lock is
  // released.
  for (const RememberedOffer& offer : book.offers)
    if (offer.offer_id == offer_id) return offer;
  if (const auto& failed = book.failed_lookup; failed && failed->game_root == game_root && failed->target == target)
    return records::Err{records::openmohaa_failure::lookup_failed(failed->kind, failed->why)};
  return records::Err{records::openmohaa_failure::offer_expired()};
}

records::OpenMohaaRelease build_offer(const SelectedRelease& release, std::uint64_t offer_id) {
  records::OpenMohaaRelease offer;
  offer.offer_id = offer_id;
  offer.channel = release.channel;
  offer.version = release.tag_name;
  offer.prerelease = release.prerelease;
  offer.asset_name = release.asset_name;
  offer.size = release.size;
  offer.digest = core::platform::openmohaa::fmt_sha256_digest(release.digest);
  return offer;
}

}  // namespace app::engines::openmohaa
