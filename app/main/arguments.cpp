/*
 * Reads a command call's arguments out of its JSON body and turns what goes wrong into rejection
 * texts. The body is parsed on the first request for a value and the result kept in Reading for
 * the later ones; a failing step stores its rejection and returns false, which the reader passes
 * on. Secret texts exist twice, in the parsed arguments and in a SecretText, and each destructor
 * wipes its own copy.
 */
#include "app/main/arguments.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "records/args.hpp"
#include "records/echo.hpp"
#include "records/json/json.hpp"
#include "shell/state_registry.hpp"

namespace app::main {

namespace json = records::json;

// All four are kept as references and must outlive the Reading, whose destructor still uses the
// command and the runtime.
Reading::Reading(const Command& command, const shell::Call& call, shell::App& app, const CommandRuntime& runtime)
    : command_(command), call_(call), app_(app), runtime_(runtime) {}

// Wipes the secret members of the parsed arguments before they are freed.
Reading::~Reading() {
  if (!parsed_ok_ || !command_.has_secret()) return;
  for (std::size_t i = 0; i < command_.keys.size(); ++i) {
    if (!command_.secret[i]) continue;
    json::Value* member = parsed_.find(command_.keys[i]);
    if (member != nullptr && member->is_string()) wipe(runtime_, "value", member->as_string());
  }
}

// Returns false so that callers can return its result directly. take_rejection may be called only
// after such a failure, as it dereferences the optional filled here.
bool Reading::reject(std::string text) {
  rejection_ = Rejection::text(std::move(text));
  return false;
}

bool Reading::invalid(std::string_view key, std::string_view reason) {
  return reject(records::invalid_args_text(command_.name, key, reason));
}

bool Reading::value(std::string_view key, bool optional, const json::Value*& out) {
  out = nullptr;
  if (call_.body.raw) return invalid(key, records::bytes_payload_text(command_.name, key));
  if (!parsed_ok_) {
    if (auto parsed = json::parse(call_.body.json)) {
      parsed_ = std::move(*parsed);
    } else {
      return reject(syntax_fault_text(parsed.error()));
    }
    parsed_ok_ = true;
    // The parsed value keeps the last of a repeated key; the call is
    // refused instead, as the record readers refuse it.
    if (auto repeated = records::first_repeated_key(call_.body.json)) {
      repeated_ = records::invalid_args_text(command_.name, records::echo(repeated->member), repeated->reason);
    }
  }
  // Kept from the first parse, so a repeated key refuses every value asked for, not just its own:
  // with {"a":1,"a":2,"b":3}, reading b fails too.
  if (repeated_) return reject(*repeated_);
  const json::Value* found = parsed_.find(key);
  if (found == nullptr) {
    if (optional) return true;
    return invalid(key, records::missing_key_text(command_.name, key));
  }
  // An explicit null counts as absent only for an optional argument; otherwise it goes on to the
  // caller as a value.
  if (optional && found->is_null()) return true;
  out = found;
  return true;
}

// A text that is not JSON: blamed on the argument whose value holds the
// fault, whichever argument is read first, or on the arguments as a whole.
std::string Reading::syntax_fault_text(std::string_view reason) const {
  if (auto key = records::key_holding_syntax_fault(call_.body.json)) {
    return records::invalid_args_text(command_.name, records::echo(*key), reason);
  }
  return records::not_json_text(command_.name, reason);
}

bool Reading::channel(std::string_view key, shell::ChannelSender& out) {
  const json::Value* found = nullptr;
  // Only checks that the key is present, for the usual missing-key text; the sender itself comes
  // from the call.
  if (!value(key, false, found)) return false;
  auto sender = call_.channel(key);
  if (!sender) return reject(sender.error());
  out = std::move(*sender);
  return true;
}

bool Reading::missing_state(std::string_view type) { return reject(shell::missing_state_text(type, command_.name)); }

std::string state_type_name(const std::type_info& type) {
  int status = 0;
  char* named = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && named != nullptr ? named : type.name();
  // The demangler allocates with malloc, so the name is copied first and the buffer freed here;
  // free accepts the null of a failed call.
  std::free(named);
  return name;
}

namespace reader {

bool Json<Usize>::read(Reading& reading, std::string_view key, Held& out) {
  const json::Value* value = nullptr;
  if (!reading.value(key, false, value)) return false;
  json::Tape tape;
  json::tokenize(*value, tape);
  json::Cursor c(tape, json::Source::Value);
  if (!json::read_integer(c, out.value, "usize")) return reading.invalid(key, c.take_error());
  return true;
}

bool Json<Secret>::read(Reading& reading, std::string_view key, Held& out) {
  const json::Value* value = nullptr;
  if (!reading.value(key, false, value)) return false;
  auto read = json::read_value<std::string>(*value);
  if (!read) return reading.invalid(key, read.error());
  out = std::make_shared<SecretText>(std::move(*read), &reading.runtime());
  return true;
}

bool Json<BuildSettings>::read(Reading& reading, std::string_view, Held& out) {
  out.emplace(run_settings(reading.app()));
  return true;
}

}  // namespace reader

void wipe(const CommandRuntime& runtime, std::string_view what, std::string& buffer) {
  json::secure_wipe(buffer.data(), buffer.size());
  // The witness sees the buffer after its bytes are overwritten but while it still has its full
  // size; the last call then empties it.
  if (runtime.wipe_witness()) runtime.wipe_witness()(what, std::span<const char>(buffer.data(), buffer.size()));
  json::secure_wipe(buffer);
}

SecretText::~SecretText() {
  if (runtime_ != nullptr) wipe(*runtime_, "argument", text_);
}

}  // namespace app::main
