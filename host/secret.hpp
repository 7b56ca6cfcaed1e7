// The one owned buffer of an RCON password. It is never copied by accident
// (copying is spelled `duplicate()`), and whatever held it (its whole
// allocation, not only its length) is overwritten with zeros before it is
// released, on every path.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace host {

class Secret {
 public:
  Secret() = default;
  // Takes the text's buffer; whatever the moved-from text still holds (a
  // short text lives inside the string object itself) is wiped.
  explicit Secret(std::string text);
  explicit Secret(std::string_view text) : text_(text) {}
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(); }

  std::string_view view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // A second buffer holding the same text, wiped as this one is.
  Secret duplicate() const { return Secret(std::string_view(text_)); }
  // Overwrites the whole capacity with zeros and empties the buffer.
  void wipe();
  // The whole allocation (capacity, not length), for a test's witness that
  // it was wiped.
  std::string_view storage() const { return std::string_view(text_.data(), text_.capacity()); }

 private:
  std::string text_;
};

}  // namespace host
