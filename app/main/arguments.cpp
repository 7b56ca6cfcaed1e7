#include "app/main/arguments.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/main/command_table.hpp"
#include "app/main/command_runtime.hpp"
#include "app/main/typed_arguments.hpp"
#include "records/args.hpp"
#include "records/echo.hpp"
#include "records/json/json.hpp"
#include "shell/app.hpp"
#include "shell/state_registry.hpp"

namespace app::main {

namespace json = records::json;

namespace {

// The reading of one call: the parsed arguments object, and the rejection
// once something failed.
class Reading {
 public:
  Reading(const CommandSpec& details, const shell::Call& call, shell::App& app, const CommandRuntime& runtime)
      : details_(details), call_(call), app_(app), runtime_(runtime) {}

  ~Reading() {
    if (secret_) wipe_value(parsed_);
  }

  records::Result<Arguments, Rejection> run() {
    for (const ArgSpec& arg : details_.reads) {
      if (!read(arg)) return records::Err{std::move(*rejection_)};
    }
    return std::move(args_);
  }

 private:
  bool read(const ArgSpec& arg) {
    switch (arg.kind) {
      case ArgKind::app: return true;
      case ArgKind::state: return read_state(arg);
      case ArgKind::channel: return read_channel(arg);
      default: return read_json(arg);
    }
  }

  bool reject(std::string text) {
    rejection_ = Rejection::text(std::move(text));
    return false;
  }
  bool invalid(const ArgSpec& arg, std::string_view reason) {
    return reject(records::invalid_args_text(details_.name, arg.key, reason));
  }

  // The value under the argument's key: the whole rejection text, none for
  // an absent optional argument, or the value.
  records::Result<const json::Value*, std::string> lookup(const ArgSpec& arg, bool optional) {
    const auto invalid_text = [&](std::string_view reason) {
      return records::invalid_args_text(details_.name, arg.key, reason);
    };
    if (call_.body.raw) return records::Err{invalid_text(records::bytes_payload_text(details_.name, arg.key))};
    if (!parsed_ok_) {
      if (auto parsed = json::parse(call_.body.json)) {
        parsed_ = std::move(*parsed);
      } else {
        return records::Err{syntax_fault_text(parsed.error())};
      }
      parsed_ok_ = true;
      secret_ = has_secret();
      // The parsed value keeps the last of a repeated key; the call is
      // refused instead, as the record readers refuse it.
      if (auto repeated = records::first_repeated_key(call_.body.json)) {
        repeated_ = records::invalid_args_text(details_.name, records::echo(repeated->member), repeated->reason);
      }
    }
    if (repeated_) return records::Err{*repeated_};
    const json::Value* value = parsed_.find(arg.key);
    if (value == nullptr) {
      if (optional) return nullptr;
      return records::Err{invalid_text(records::missing_key_text(details_.name, arg.key))};
    }
    if (optional && value->is_null()) return nullptr;
    return value;
  }

  // A text that is not JSON: blamed on the argument whose value holds the
  // fault, whichever argument is read first, or on the arguments as a whole.
  std::string syntax_fault_text(std::string_view reason) const {
    if (auto key = records::key_holding_syntax_fault(call_.body.json)) {
      return records::invalid_args_text(details_.name, records::echo(*key), reason);
    }
    return records::not_json_text(details_.name, reason);
  }

  bool read_json(const ArgSpec& arg) {
    const bool optional = arg.kind == ArgKind::optional_text || arg.kind == ArgKind::optional_boolean ||
                          arg.kind == ArgKind::optional_enumeration;
    auto found = lookup(arg, optional);
    if (!found) return reject(std::move(found).error());
    auto value = read_typed(arg, *found);
    if (!value) {
      if (value.error().unavailable) return reject(unavailable_text(details_));
      return invalid(arg, value.error().text);
    }
    if (arg.secret) {
      args_.put(arg.key, std::make_shared<SecretText>(std::any_cast<std::string>(std::move(*value)), &runtime_));
    } else {
      args_.put(arg.key, std::move(*value));
    }
    return true;
  }

  bool read_channel(const ArgSpec& arg) {
    auto found = lookup(arg, false);
    if (!found) return reject(std::move(found).error());
    auto sender = call_.channel(arg.key);
    if (!sender) return reject(sender.error());
    args_.put(arg.key, std::move(*sender));
    return true;
  }

  bool read_state(const ArgSpec& arg) {
    auto state = lookup_state(arg.type, app_);
    if (!state) {
      if (state.error() == StateLookupFailure::unknown_type) return reject(unavailable_text(details_));
      return reject(shell::missing_state_text(arg.key, details_.name));
    }
    args_.put(arg.key, std::move(*state));
    return true;
  }

  bool has_secret() const {
    for (const ArgSpec& arg : details_.reads) {
      if (arg.secret) return true;
    }
    return false;
  }

  // Wipes the secret members of the parsed arguments before they are freed.
  void wipe_value(json::Value& value) {
    for (const ArgSpec& arg : details_.reads) {
      if (!arg.secret) continue;
      json::Value* member = value.find(arg.key);
      if (member != nullptr && member->is_string()) wipe(runtime_, "value", member->as_string());
    }
  }

  const CommandSpec& details_;
  const shell::Call& call_;
  shell::App& app_;
  const CommandRuntime& runtime_;
  json::Value parsed_;
  bool parsed_ok_ = false;
  bool secret_ = false;
  std::optional<std::string> repeated_;
  Arguments args_;
  std::optional<Rejection> rejection_;
};

}  // namespace

void wipe(const CommandRuntime& runtime, std::string_view what, std::string& buffer) {
  json::secure_wipe(buffer.data(), buffer.size());
  if (runtime.wipe_witness()) runtime.wipe_witness()(what, std::span<const char>(buffer.data(), buffer.size()));
  json::secure_wipe(buffer);
}

SecretText::~SecretText() {
  if (runtime_ != nullptr) wipe(*runtime_, "argument", text_);
}

records::Result<Arguments, Rejection> read_arguments(const CommandSpec& details, const shell::Call& call,
                                                     shell::App& app, const CommandRuntime& runtime) {
  Reading reading(details, call, app, runtime);
  return reading.run();
}

}  // namespace app::main
