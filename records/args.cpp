#include "records/args.hpp"

#include <cstdint>
#include <set>
#include <vector>

#include "records/json/cursor.hpp"
#include "records/json/tape.hpp"
#include "records/json/wipe.hpp"

namespace records {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += reason;
  return s;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string json_error_text(std::string_view reason) { return "JSON error: " + std::string(reason); }

std::string not_json_text(std::string_view command, std::string_view reason) {
  return "the arguments of command " + std::string(command) + " are not JSON: " + std::string(reason);
}

namespace {

// A tape of a call's arguments, whose texts are wiped before they are freed:
// the arguments may carry a password.
struct WipedTape {
  json::Tape tape;
  ~WipedTape() {
    for (std::string& text : tape.strings) json::secure_wipe(text);
  }
};

}  // namespace

std::optional<std::string> key_holding_syntax_fault(std::string_view arguments) {
  WipedTape wiped;
  const json::Tape& tape = wiped.tape;
  json::tokenize(arguments, wiped.tape);
  using Kind = json::Token::Kind;
  // The nesting depth (1: inside the arguments object); the member of the
  // arguments object whose value is still being read; and the member whose
  // value ended last, with the end of that value.
  std::size_t depth = 0;
  std::optional<std::string_view> open;
  std::optional<std::string_view> ended;
  std::uint64_t ended_at = 0;
  const auto end_member = [&](const json::Token& token) {
    ended = open;
    ended_at = token.end;
    open.reset();
  };
  for (const json::Token& token : tape.tokens) {
    switch (token.kind) {
      case Kind::Error:
        if (depth >= 1 && open) return std::string(*open);
        // A fault right against the end of a value ("01", "1.2.3",
        // "\"a\"b") breaks that value; the place of a fault is just after
        // its first byte.
        if (depth == 1 && ended && token.end == ended_at + 1) return std::string(*ended);
        return std::nullopt;
      case Kind::End: return std::nullopt;
      case Kind::Key:
        if (depth == 1) {
          open = token.text;
          ended.reset();
        }
        break;
      case Kind::BeginArray:
      case Kind::BeginObject: ++depth; break;
      case Kind::EndArray:
      case Kind::EndObject:
        if (depth > 0) --depth;
        if (depth == 1) end_member(token);
        break;
      default:
        // A scalar ends the member whose value it is.
        if (depth == 1) end_member(token);
        break;
    }
  }
  return std::nullopt;
}

std::optional<RepeatedKey> first_repeated_key(std::string_view arguments) {
  WipedTape wiped;
  json::tokenize(arguments, wiped.tape);
  using Kind = json::Token::Kind;
  // The keys of each open object so far (an array has none).
  std::vector<std::set<std::string_view>> open;
  std::string_view member;
  std::optional<RepeatedKey> first;
  for (const json::Token& token : wiped.tape.tokens) {
    switch (token.kind) {
      case Kind::Error: return std::nullopt;
      case Kind::End: return first;
      case Kind::BeginObject:
      case Kind::BeginArray: open.emplace_back(); break;
      case Kind::EndObject:
      case Kind::EndArray:
        if (!open.empty()) open.pop_back();
        break;
      case Kind::Key:
        if (open.size() == 1) member = token.text;
        if (!first && !open.empty() && !open.back().insert(token.text).second) {
          first = RepeatedKey{std::string(member.empty() ? token.text : member),
                              json::duplicate_field(token.text) + json::position_suffix(arguments, token.end)};
        }
        break;
      default: break;
    }
  }
  return first;
}

}  // namespace records
