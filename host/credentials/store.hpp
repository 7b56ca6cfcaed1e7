// The credential store: one secret per user name of one service (Quillmar's
// RCON passwords, by server address). Every call may wait on the system's
// keyring (a locked keyring asks the user), so none runs on the GTK main
// thread; each is bounded by the store itself.
//
// The Secret Service store (secret_service.hpp) is the system's; the memory
// store here is the fake of the tests, with switches that make it refuse.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/secret.hpp"
#include "records/result.hpp"

namespace host::credentials {

struct StoreError {
  // `absent`: nothing is stored for that user; `unavailable`: there is no
  // store to ask (no session bus, or no keyring service on it), so nothing
  // can have been stored either; `failed`: the store was there and refused.
  enum class Kind : std::uint8_t { Absent, Unavailable, Failed };
  Kind kind = Kind::Failed;
  std::string text;      // what happened, in words a player reads; never holds a secret
  std::string detail{};  // the service's own words (a D-Bus error), for the log; may be empty
  bool absent() const { return kind == Kind::Absent; }
  bool unavailable() const { return kind == Kind::Unavailable; }
};

// A refusal of the keyring service in words: a missing collection ("Object
// does not exist at path \"/org/freedesktop/secrets/collection/login\"") is
// "the keyring has no login collection", a locked one "the keyring is
// locked"; the service's text goes to `detail`. `missing_object` and
// `locked` say which refusal the service named; a text that names neither
// is kept as it is.
StoreError keyring_refusal(std::string message, bool missing_object, bool locked);

class Store {
 public:
  virtual ~Store() = default;
  // Keeps `secret` for `user`, replacing an earlier one.
  virtual records::Result<void, StoreError> set(std::string_view user, const Secret& secret) = 0;
  // The secret of `user`; absent is an outcome of its own.
  virtual records::Result<Secret, StoreError> get(std::string_view user) = 0;
  // Forgets it; absent when there was none.
  virtual records::Result<void, StoreError> remove(std::string_view user) = 0;
  // Whether the store's service is there to ask (bounded; off the main thread).
  virtual bool reachable() = 0;
};

// The secrets of this run, in memory; for tests, any call can be made to
// fail with a text, and the whole store to be away (every call then fails
// as unavailable).
class MemoryStore : public Store {
 public:
  records::Result<void, StoreError> set(std::string_view user, const Secret& secret) override;
  records::Result<Secret, StoreError> get(std::string_view user) override;
  records::Result<void, StoreError> remove(std::string_view user) override;
  bool reachable() override;

  void refuse_set(std::string text);
  void refuse_get(std::string text);
  void refuse_remove(std::string text);
  void set_reachable(bool reachable);
  std::size_t calls(std::string_view what) const;
  bool holds(std::string_view user) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Secret, std::less<>> secrets_;
  std::string refuse_set_, refuse_get_, refuse_remove_;
  bool reachable_ = true;
  std::map<std::string, std::size_t, std::less<>> calls_;
};

}  // namespace host::credentials
