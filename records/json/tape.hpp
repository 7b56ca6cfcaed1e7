// The token tape that the typed readers walk: a JSON document as a flat list
// of tokens, made either from text (through the SAX parser, keys in the order
// of the text, with byte offsets for positions) or from a parsed value
// (object members in ascending key order, no positions).
//
// A text that breaks the JSON syntax still gives a tape: every token read
// before the fault, then one Error token that carries the failure text. The
// typed readers report that text only when they reach it, so a record fault
// earlier in the text is reported first, as the reader meets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/value.hpp"
#include "records/result.hpp"

namespace records::json {

struct Token {
  enum class Kind : std::uint8_t {
    Null,
    Bool,
    Int,
    UInt,
    Float,
    String,
    Key,
    BeginArray,
    EndArray,
    BeginObject,
    EndObject,
    Error,  // a syntax fault; `text` holds its message, `end` its place
    End,    // the end of the document
  };
  Kind kind = Kind::End;
  bool flag = false;        // Bool
  std::uint32_t match = 0;  // BeginArray/BeginObject: index of the closing token (or of the Error)
  std::uint64_t end = 0;    // byte offset just after the token (text tapes)
  union {
    std::int64_t i;
    std::uint64_t u;
    double d;
  } num{};
  std::string_view text;  // String, Key: the unescaped text; Error: the message
};

struct Tape {
  std::vector<Token> tokens;
  std::string_view source;  // the text, for positions; empty for a value tape
  bool positioned = false;
  std::deque<std::string> strings;  // storage of the texts of a text tape
};

// The text's tokens, with an Error or End token last.
void tokenize(std::string_view text, Tape& tape);
// The value's tokens (the value must outlive the tape), End last.
void tokenize(const Value& value, Tape& tape);
// The token that stands for the value: the scalar itself, or the opening
// token of an array or object (without its match).
Token value_token(const Value& value);

// " at line L column C" for a byte offset of the text: the line counted from
// 1, the column in bytes from the start of that line.
std::string position_suffix(std::string_view text, std::uint64_t offset);

// Parses a whole text into a value: duplicate keys keep their last value;
// at most 127 levels of nesting.
Result<Value> parse(std::string_view text);

// The deepest nesting of arrays and objects that a reader accepts.
inline constexpr int max_depth = 127;

}  // namespace records::json
