// The arguments of one interface command: a JSON object keyed by the
// arguments' camelCase names. Each declared argument is taken by its key and
// read with the value reader; the first failure rejects the call, before the
// command runs, with
//   "invalid args `<key>` for command `<command>`: <reason>".
//
//   CommandArgs args("browse_servers", value);
//   auto session = args.required<Session>("session");      // Result<Session>
//   auto mode = args.optional<MapMode>("mode");             // Result<std::optional<MapMode>>
//   if (!session) return reject(session.error());           // the whole text
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/json/record.hpp"
#include "records/json/value.hpp"
#include "records/result.hpp"

namespace records {

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
// "command <command> missing required key <key>"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command <command> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);
// "JSON error: <reason>", the rejection of a result that cannot be written.
std::string json_error_text(std::string_view reason);
// "the arguments of command <command> are not JSON: <reason>", for a syntax
// fault that lies in no argument's value.
std::string not_json_text(std::string_view command, std::string_view reason);

// The key of the arguments object whose value holds the text's syntax fault
// (the first fault: the value it breaks, or the value it makes unfinished),
// as written in the text; none when the text has no fault, or when the
// fault lies outside every value (a missing comma between two members, a
// trailing comma, a broken key, a text that is no object).
std::optional<std::string> key_holding_syntax_fault(std::string_view arguments);

// A key given twice in one object of the arguments, which a reader of the
// parsed value would never see (the later value wins there): the key of the
// arguments object that holds it (the repeated key itself at the top), as
// written, and the reason the record readers give,
// "duplicate field `<key>` at line L column C". None for a text without
// one, or that is no JSON (its syntax fault is reported instead).
struct RepeatedKey {
  std::string member;
  std::string reason;
};
std::optional<RepeatedKey> first_repeated_key(std::string_view arguments);

class CommandArgs {
 public:
  // The call's JSON arguments; the value must outlive this object.
  CommandArgs(std::string_view command, const json::Value& args) : command_(command), args_(&args) {}
  // A call whose arguments came as raw bytes: every look-up fails.
  static CommandArgs bytes_payload(std::string_view command) { return CommandArgs(command); }

  std::string_view command() const { return command_; }

  // The value under the key, null when the key is missing; fails (with the
  // bare reason) for a bytes payload.
  Result<const json::Value*> lookup(std::string_view key) const;

  // A required argument: missing fails; null goes to the reader like any
  // value. The error is the whole rejection text.
  template <class T>
  Result<T> required(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return Err{invalid_args_text(command_, key, found.error())};
    if (*found == nullptr) return Err{invalid_args_text(command_, key, missing_key_text(command_, key))};
    auto value = json::read_value<T>(**found);
    if (!value) return Err{invalid_args_text(command_, key, value.error())};
    return std::move(*value);
  }

  // An optional argument: missing or null gives none.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return Err{invalid_args_text(command_, key, found.error())};
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto value = json::read_value<T>(**found);
    if (!value) return Err{invalid_args_text(command_, key, value.error())};
    return std::optional<T>(std::move(*value));
  }

 private:
  explicit CommandArgs(std::string_view command) : command_(command) {}

  std::string command_;
  const json::Value* args_ = nullptr;  // null for a bytes payload
};

}  // namespace records
