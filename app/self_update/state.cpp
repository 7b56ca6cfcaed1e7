/*
 * Holds the update state that commands share. A check or an install first takes the permit, which
 * is refused rather than waited for, and the release passes from one to the other through
 * CheckedRelease. Cancelling goes its own way: it raises a counter and sets the flag of each
 * registered waiter, which the waiter's owner polls.
 */
#include "app/self_update/state.hpp"

#include <exception>
#include <utility>

namespace app::self_update {

std::string SelfUpdateError::text() const {
  switch (kind) {
    case SelfUpdateErrorKind::AlreadyRunning: return "another Quillmar update operation is already running";
    case SelfUpdateErrorKind::NoCheckedUpdate: return "there is no checked Quillmar update to install";
    case SelfUpdateErrorKind::StateUnavailable: return "Quillmar's update state is unavailable";
    case SelfUpdateErrorKind::Stopped: return "the Quillmar update download was stopped";
    case SelfUpdateErrorKind::InvalidEndpoint: return "Quillmar's update endpoint is invalid: " + detail;
    case SelfUpdateErrorKind::Updater: return detail;
  }
  return detail;
}

records::Result<void, SelfUpdateError> CheckedRelease::hold(const std::function<void(Release&)>& step) {
  std::lock_guard guard(lock_);
  if (broken_) return records::Err{SelfUpdateError{SelfUpdateErrorKind::StateUnavailable, {}}};
  try {
    step(release_);
  } catch (...) {
    // The step may have left the release half changed, so no later use may read it.
    broken_ = true;
    return records::Err{SelfUpdateError{SelfUpdateErrorKind::StateUnavailable, {}}};
  }
  return {};
}

records::Result<void, SelfUpdateError> CheckedRelease::replace(Release release) {
  return hold([&release](Release& held) { held = std::move(release); });
}

records::Result<CheckedRelease::Release, SelfUpdateError> CheckedRelease::copy() const {
  std::lock_guard guard(lock_);
  if (broken_) return records::Err{SelfUpdateError{SelfUpdateErrorKind::StateUnavailable, {}}};
  try {
    return Release(release_);
  } catch (...) {
    // `broken_` is mutable so that a copy that throws can shut the state from this const method
    // too.
    broken_ = true;
    return records::Err{SelfUpdateError{SelfUpdateErrorKind::StateUnavailable, {}}};
  }
}

bool CheckedRelease::broken() const {
  std::lock_guard guard(lock_);
  return broken_;
}

std::optional<BusyPermit::Held> BusyPermit::try_take() {
  bool expected = false;
  if (!taken_.compare_exchange_strong(expected, true)) return std::nullopt;
  return std::optional<Held>(std::in_place, *this);
}

CancelSignal::Waiter::~Waiter() {
  std::lock_guard guard(signal_.lock_);
  // List iterators stay valid when other waiters come and go, so `at_` still names this waiter's
  // own entry; the signal must outlive the waiter.
  signal_.waiters_.erase(at_);
}

void CancelSignal::cancel() {
  // Raised before the lock is taken: a waiter already listed is woken by the loop, and one that
  // registers after it compares and finds the new value.
  generation_.fetch_add(1);
  std::lock_guard guard(lock_);
  for (auto& woken : waiters_) woken->store(true);
}

std::unique_ptr<CancelSignal::Waiter> CancelSignal::wait_for_change(std::uint64_t noted) {
  std::lock_guard guard(lock_);
  auto at = waiters_.insert(waiters_.end(), std::make_shared<std::atomic<bool>>(false));
  // Compared after registering: a cancel from here on sets the flag anyway.
  if (generation_.load() != noted) (*at)->store(true);
  return std::unique_ptr<Waiter>(new Waiter(*this, at));
}

}  // namespace app::self_update
