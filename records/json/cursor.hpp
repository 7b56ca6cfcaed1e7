// The reading side shared by every typed reader: a cursor over a token tape
// that knows where its tokens came from (text, a parsed value, or content
// buffered for a tagged enumeration) and builds the failure texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/json/tape.hpp"

namespace records::json {

// Where the tokens came from. The texts differ slightly between them: only
// text gives positions; a record array with too many elements, and the
// forms an enumeration accepts, differ by source.
enum class Source : std::uint8_t { Text, Value, Content };

class Cursor {
 public:
  Cursor(const Tape& tape, Source source) : tape_(tape), source_(source) {}

  const Token& peek() const { return tape_.tokens[index_]; }
  const Token& take() { return tape_.tokens[index_++]; }
  const Token& at(std::size_t index) const { return tape_.tokens[index]; }
  std::size_t index() const { return index_; }
  void seek(std::size_t index) { index_ = index; }
  Source source() const { return source_; }
  void set_source(Source source) { source_ = source; }
  bool positioned() const { return source_ == Source::Text && tape_.positioned; }

  // Failures. The first one is kept; each returns false.
  bool fail(std::string text, std::uint64_t offset);
  bool fail(std::string text) { return fail(std::move(text), 0); }
  // The syntax fault of an Error token; any other token that may not stand
  // here reads as "expected value".
  bool fail_token(const Token& t);
  // "invalid type: <found>, expected <what>", at the token.
  bool invalid_type(const Token& t, std::string_view expected);
  // "invalid value: <found>, expected <what>", at the token.
  bool invalid_value(const Token& t, std::string_view expected);
  bool failed() const { return failed_; }
  std::string take_error() { return std::move(error_); }

  // Depth of arrays and objects, the top-level value being the first.
  bool enter(const Token& open);
  void leave() { --depth_; }

  // Skips one value. An unknown key's value is skipped without counting
  // its depth; content buffered for a tagged enumeration counts it.
  bool skip();
  bool skip_counted();

  // Byte offsets of the text around the tokens.
  std::uint64_t start_of(std::size_t index) const;
  std::uint64_t after_space(std::uint64_t offset) const;
  std::string_view source_text() const { return tape_.source; }

  // Where a value given in place of a scalar is reported: after a scalar,
  // before an opening bracket.
  static std::uint64_t place_of(const Token& t);

 private:
  const Tape& tape_;
  std::size_t index_ = 0;
  Source source_;
  int depth_ = 0;
  bool failed_ = false;
  std::string error_;
};

// "null", "boolean `true`", "integer `42`", "floating point `5.0`",
// "string \"x\"", "sequence", "map".
std::string found(const Token& t);
std::string found(const Value& v);
// The accepted names, each in backquotes: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
// "unknown variant `<name>`, expected <names>" (or "there are no variants").
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "duplicate field `<key>`": a key given twice in one object. The key may be
// outside text (a command's arguments), so it is repeated as `echo` gives it.
std::string duplicate_field(std::string_view key);
// "invalid length <n>, expected <what>".
std::string invalid_length(std::uint64_t n, std::string_view expected);
// "<m> elements in sequence" / "1 element in sequence", and "... with <m>
// elements" / "with 1 element".
std::string elements_in_sequence(std::uint64_t m);
std::string with_elements(std::string_view what, std::uint64_t m);

}  // namespace records::json
