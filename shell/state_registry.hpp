// One value per type for the whole run, reachable from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace shell {

class StateRegistry {
 public:
  // Keeps `value` as the one value of T; false (and nothing changes) when a
  // value of T is already registered or `value` is empty.
  template <class T>
  bool manage(std::shared_ptr<T> value) {  // NOLINT(performance-unnecessary-value-param): moved in below
    if (!value) return false;
    std::unique_lock lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value of T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> state() const {
    std::shared_lock lock(mutex_);
    auto found = values_.find(std::type_index(typeid(T)));
    if (found == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The text a command reports when a state it names is missing.
std::string missing_state_text(std::string_view key, std::string_view command);

}  // namespace shell
