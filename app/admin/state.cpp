#include "app/admin/state.hpp"

namespace app::admin {

AdminState::AdminState(std::optional<std::filesystem::path> path, std::shared_ptr<host::credentials::Store> store)
    : path(std::move(path)), store(std::move(store)) {
  if (this->store) {
    // The store bounds its own question; the answer is waited for at most 2 s.
    reachable_ = std::async(std::launch::async, [store = this->store] { return store->reachable(); }).share();
  }
}

records::VaultKind AdminState::vault() {
  if (!store || !reachable_.valid() || store_failed.load()) return records::VaultKind::Memory;
  if (reachable_.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return records::VaultKind::Memory;
  return reachable_.get() ? records::VaultKind::SecretService : records::VaultKind::Memory;
}

}  // namespace app::admin
