// The arguments of one command call, read in the order of the command's row
// in the table: each JSON argument by its camelCase key, each registered
// state by its type. The first that cannot be read ends the reading with the
// rejection text the page receives.
#pragma once

#include <any>
#include <memory>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main/answer.hpp"
#include "app/main/command_table.hpp"
#include "records/result.hpp"
#include "shell/call.hpp"

namespace shell {
class App;
}

namespace app::main {

class CommandRuntime;

// A text that carried a secret: its buffer is wiped before it is released.
// Held as std::shared_ptr<SecretText>, so that no copy of the text is made.
class SecretText {
 public:
  SecretText(std::string text, const CommandRuntime* runtime) : text_(std::move(text)), runtime_(runtime) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  const CommandRuntime* runtime_ = nullptr;
};

// Wipes a buffer that carried a secret and empties it; `what` names the
// buffer for the runtime's wipe witness.
void wipe(const CommandRuntime& runtime, std::string_view what, std::string& buffer);

// The values read, by key. The types by argument kind: text std::string;
// optional text std::optional<std::string>; boolean bool; optional boolean
// std::optional<bool>; number double; u16 std::uint16_t; u32 std::uint32_t;
// u64 and usize std::uint64_t; lists std::vector<std::string> and
// std::vector<std::uint64_t>; an enumeration or record its records type
// (optional: std::optional of it); a channel shell::ChannelSender; a state
// std::shared_ptr to its type; a secret text std::shared_ptr<SecretText>. The application
// handle is not stored: it is the calling window's.
class Arguments {
 public:
  void put(std::string_view key, std::any value) { values_.emplace_back(key, std::move(value)); }

  bool has(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return values_.size(); }

  template <class T>
  T& get(std::string_view key) {
    return *std::any_cast<T>(const_cast<std::any*>(find(key)));
  }
  template <class T>
  const T& get(std::string_view key) const {
    return *std::any_cast<T>(find(key));
  }

 private:
  const std::any* find(std::string_view key) const {
    for (const auto& [k, v] : values_) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  std::vector<std::pair<std::string_view, std::any>> values_;
};

// Reads every argument and state of `details` from `call`, in order; the first
// failure is the rejection of the call. `runtime` sees the buffers wiped.
records::Result<Arguments, Rejection> read_arguments(const CommandSpec& details, const shell::Call& call,
                                                     shell::App& app, const CommandRuntime& runtime);

}  // namespace app::main
