/*
 * Moves secret text between buffers, wiping what is left behind.
 */
#include "host/secret.hpp"

#include "records/json/wipe.hpp"

namespace host {

Secret::Secret(std::string text) : text_(std::move(text)) { records::json::secure_wipe(text); }

Secret& Secret::operator=(Secret&& other) noexcept {
  // Without this test, a self-move would wipe its own text.
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void Secret::wipe() { records::json::secure_wipe(text_); }

}  // namespace host
