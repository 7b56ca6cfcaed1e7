// The texts of the interface commands' argument failures, and the look-ups
// behind the texts of a call whose arguments are not well formed: the first
// failure rejects the call, before the command runs, with
//   "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace records
