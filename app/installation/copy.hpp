// The copy commands' own state and the storage check: whether the program
// may write to a game folder, and the copy of a protected one to a writable
// place, one copy at a time.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/installation_copy/copy_records.hpp"
#include "records/result.hpp"

namespace app::installation {

// Registered for the whole run: admits one copy at a time and carries its
// cancel request.
class CopyState {
 public:
  // Holds the one permit until it ends or is released.
  class Permit {
   public:
    explicit Permit(std::atomic<bool>* running) : running_(running) {}
    Permit(Permit&& other) noexcept : running_(std::exchange(other.running_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() { release(); }
    void release() {
      if (running_ != nullptr) std::exchange(running_, nullptr)->store(false, std::memory_order_release);
    }

   private:
    std::atomic<bool>* running_;
  };

  // The permit when no copy holds it; never waits.
  std::optional<Permit> try_admit();
  bool running() const { return running_.load(std::memory_order_acquire); }

  // Set by the cancel command; cleared when a copy is admitted; read by the
  // copy through its own share.
  const std::shared_ptr<std::atomic<bool>> cancel_requested = std::make_shared<std::atomic<bool>>(false);

 private:
  std::atomic<bool> running_{false};
};

// Identifies the folder, probes the folders the program writes into and,
// when one refuses, measures the folder and suggests a destination. The
// failure is the player's text. Blocking.
records::Result<platform::installation_copy::InstallationStorageStatus, std::string> storage_check(
    std::string_view path);

}  // namespace app::installation
