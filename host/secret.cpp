#include "host/secret.hpp"

#include "records/json/wipe.hpp"

namespace host {

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void Secret::wipe() { records::json::secure_wipe(text_); }

}  // namespace host
