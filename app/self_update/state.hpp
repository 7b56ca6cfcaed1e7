// What the self-update keeps for the whole run (registered as
// `SelfUpdateState`): the release the last check found, behind a lock that
// a failing holder marks broken; the busy permit that at most one check or
// install holds, only ever tried; and the cancel signal: a generation that
// every cancel raises, and a wake-up of the installs that wait on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "host/update/updater.hpp"
#include "records/result.hpp"

namespace app::self_update {

enum class SelfUpdateErrorKind {
  AlreadyRunning,
  NoCheckedUpdate,
  StateUnavailable,
  Stopped,
  InvalidEndpoint,  // carries the address reader's error
  Updater,          // carries the updater's error text
};

struct SelfUpdateError {
  SelfUpdateErrorKind kind = SelfUpdateErrorKind::Updater;
  std::string detail;

  // The command's rejection text.
  std::string text() const;
};

// The checked release behind its lock. A holder that ends abnormally (a
// failure thrown while it holds the lock) marks the lock broken, and every
// later use fails with StateUnavailable. Held only to replace or copy.
class CheckedRelease {
 public:
  using Release = std::optional<host::update::Release>;

  records::Result<void, SelfUpdateError> replace(Release release);
  records::Result<Release, SelfUpdateError> copy() const;
  // Runs `step` while holding the lock; a step that fails abnormally marks
  // the lock broken.
  records::Result<void, SelfUpdateError> hold(const std::function<void(Release&)>& step);
  bool broken() const;

 private:
  mutable std::mutex lock_;
  mutable bool broken_ = false;
  Release release_;
};

// One permit, only ever taken with a non-waiting attempt.
class BusyPermit {
 public:
  class Held {
   public:
    explicit Held(BusyPermit& permit) : permit_(&permit) {}
    Held(Held&& other) noexcept : permit_(std::exchange(other.permit_, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    // Every end gives the permit back, also an abandoned task's.
    ~Held() {
      if (permit_ != nullptr) permit_->taken_.store(false);
    }

   private:
    BusyPermit* permit_;
  };

  std::optional<Held> try_take();
  bool held() const { return taken_.load(); }

 private:
  std::atomic<bool> taken_{false};
};

// The cancel generation and its broadcast wake-up. A waiter registers
// before it compares, so a cancel that lands between the comparison and the
// wait still wakes it; the wake stores nothing for later waiters (the
// generation carries the cancel for anyone who compares later).
class CancelSignal {
 public:
  class Waiter {
   public:
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    // Set once the generation differs from the noted one.
    const std::atomic<bool>& woken() const { return *woken_; }
    bool cancelled() const { return woken_->load(); }

   private:
    friend class CancelSignal;
    Waiter(CancelSignal& signal, std::list<std::shared_ptr<std::atomic<bool>>>::iterator at)
        : signal_(signal), at_(at), woken_(*at) {}
    CancelSignal& signal_;
    std::list<std::shared_ptr<std::atomic<bool>>>::iterator at_;
    std::shared_ptr<std::atomic<bool>> woken_;
  };

  std::uint64_t generation() const { return generation_.load(); }
  // Raises the generation by one, then wakes every current waiter.
  void cancel();
  // Waits, from now on, for the generation to differ from `noted`.
  std::unique_ptr<Waiter> wait_for_change(std::uint64_t noted);

 private:
  std::atomic<std::uint64_t> generation_{0};
  std::mutex lock_;
  std::list<std::shared_ptr<std::atomic<bool>>> waiters_;
};

struct SelfUpdateState {
  CheckedRelease checked;
  BusyPermit busy;
  CancelSignal cancel;
};

}  // namespace app::self_update
