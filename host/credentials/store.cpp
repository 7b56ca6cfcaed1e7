/*
 * Words the keyring's refusals for the player and implements the in-memory store. Every
 * MemoryStore member holds the one mutex for its whole body, so the switches, the secrets and the
 * call counts change together as other threads see them. set, get and remove take the same steps:
 * count the call, fail as unavailable if the store is away, fail with the refusal text if one is
 * set, and only then touch the secrets.
 */
#include "host/credentials/store.hpp"

namespace host::credentials {

namespace {
StoreError failed(const std::string& text) { return StoreError{StoreError::Kind::Failed, text}; }
StoreError absent() { return StoreError{StoreError::Kind::Absent, "no password is stored for this server"}; }
StoreError away() { return StoreError{StoreError::Kind::Unavailable, "no keyring service is running"}; }
}  // namespace

// The message moves into `detail` first and the wording is then drawn from there, so the service's
// own text survives in every case. `locked` wins when both flags are set.
StoreError keyring_refusal(std::string message, bool missing_object, bool locked) {
  StoreError error{StoreError::Kind::Failed, {}, std::move(message)};
  if (locked) {
    error.text = "the keyring is locked";
  } else if (missing_object) {
    // The missing object's path ends in the collection's name: ".../collection/login".
    std::string name;
    constexpr std::string_view marker = "/collection/";
    if (const auto at = error.detail.find(marker); at != std::string::npos) {
      // Stops at the first character outside letters, digits and underscore, or after 64
      // characters, so a closing quote or a further path part stays out: `/collection/login"`
      // gives "login".
      for (std::size_t i = at + marker.size(); i < error.detail.size() && name.size() < 64; ++i) {
        const char c = error.detail[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) break;
        name += c;
      }
    }
    error.text = name.empty() ? "the keyring has no collection to keep passwords in"
                              : "the keyring has no " + name + " collection";
  } else {
    error.text = error.detail;
  }
  return error;
}

records::Result<void, StoreError> MemoryStore::set(std::string_view user, const Secret& secret) {
  std::lock_guard lock(mutex_);
  // Counted before the refusals, so calls("set") includes the attempts that failed.
  ++calls_["set"];
  if (!reachable_) return records::Err{away()};
  // An empty text means the switch is off, so refuse_set("") lets calls through again.
  if (!refuse_set_.empty()) return records::Err{failed(refuse_set_)};
  secrets_.insert_or_assign(std::string(user), secret.duplicate());
  return {};
}

records::Result<Secret, StoreError> MemoryStore::get(std::string_view user) {
  std::lock_guard lock(mutex_);
  ++calls_["get"];
  if (!reachable_) return records::Err{away()};
  if (!refuse_get_.empty()) return records::Err{failed(refuse_get_)};
  auto found = secrets_.find(user);
  if (found == secrets_.end()) return records::Err{absent()};
  return found->second.duplicate();
}

records::Result<void, StoreError> MemoryStore::remove(std::string_view user) {
  std::lock_guard lock(mutex_);
  ++calls_["remove"];
  if (!reachable_) return records::Err{away()};
  if (!refuse_remove_.empty()) return records::Err{failed(refuse_remove_)};
  auto found = secrets_.find(user);
  if (found == secrets_.end()) return records::Err{absent()};
  secrets_.erase(found);
  return {};
}

bool MemoryStore::reachable() {
  std::lock_guard lock(mutex_);
  return reachable_;
}

void MemoryStore::refuse_set(std::string text) {
  std::lock_guard lock(mutex_);
  refuse_set_ = std::move(text);
}
void MemoryStore::refuse_get(std::string text) {
  std::lock_guard lock(mutex_);
  refuse_get_ = std::move(text);
}
void MemoryStore::refuse_remove(std::string text) {
  std::lock_guard lock(mutex_);
  refuse_remove_ = std::move(text);
}
void MemoryStore::set_reachable(bool reachable) {
  std::lock_guard lock(mutex_);
  reachable_ = reachable;
}
std::size_t MemoryStore::calls(std::string_view what) const {
  // Looks up without operator[], which would insert an entry and cannot be used on a const map.
  std::lock_guard lock(mutex_);
  auto found = calls_.find(what);
  return found == calls_.end() ? 0 : found->second;
}
bool MemoryStore::holds(std::string_view user) const {
  std::lock_guard lock(mutex_);
  return secrets_.contains(user);
}

}  // namespace host::credentials
