/*
 * Moves through a tape of JSON tokens and words what goes wrong on the way. The first failure is
 * kept and later ones are ignored; the failing steps return false, so a reader can pass that
 * result straight up. Places in messages are offsets into the tape's source text, taken from token
 * ends or worked out again from the token before.
 */
#include "records/json/cursor.hpp"

#include "records/echo.hpp"
#include "records/json/writer.hpp"

namespace records::json {

namespace {

// These four are the only whitespace JSON allows; std::isspace would also accept vertical tab and
// form feed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A text as a failure message shows it: in double quotes, with quotes,
// backslashes and control characters escaped.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, a UTF-8 byte above 0x7F would be negative and pass the test for
    // control characters below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u{");
          if (c >> 4) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string found(const Token& t) {
  switch (t.kind) {
    case Token::Kind::Null: return "null";
    case Token::Kind::Bool: return t.flag ? "boolean `true`" : "boolean `false`";
    case Token::Kind::Int: return "integer `" + std::to_string(t.num.i) + "`";
    case Token::Kind::UInt: return "integer `" + std::to_string(t.num.u) + "`";
    case Token::Kind::Float: return "floating point `" + number_text(t.num.d) + "`";
    case Token::Kind::String:
    case Token::Kind::Key: {
      std::string s = "string ";
      append_quoted(s, echo(t.text));
      return s;
    }
    case Token::Kind::BeginArray: return "sequence";
    case Token::Kind::BeginObject: return "map";
    default: return "unit";
  }
}

std::string found(const Value& v) { return found(value_token(v)); }

// Three names give "one of `a`, `b`, `c`". An empty list would leave "one of " with nothing after
// it, so unknown_variant tests for that first.
std::string name_list(std::span<const std::string_view> names) {
  std::string s;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  s = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += "`";
    s += names[i];
    s += "`";
  }
  return s;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string s = "unknown variant `" + echo(name) + "`, ";
  if (names.empty()) return s + "there are no variants";
  return s + "expected " + name_list(names);
}

std::string duplicate_field(std::string_view key) { return "duplicate field `" + echo(key) + "`"; }

std::string invalid_length(std::uint64_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string elements_in_sequence(std::uint64_t m) {
  return m == 1 ? std::string("1 element in sequence") : std::to_string(m) + " elements in sequence";
}

std::string with_elements(std::string_view what, std::uint64_t m) {
  return std::string(what) + (m == 1 ? std::string(" with 1 element") : " with " + std::to_string(m) + " elements");
}

// Only the first failure sets the text, so a caller further up may report again without hiding the
// cause.
bool Cursor::fail(std::string text, std::uint64_t offset) {
  if (failed_) return false;
  failed_ = true;
  error_ = std::move(text);
  if (positioned()) error_ += position_suffix(tape_.source, offset);
  return false;
}

bool Cursor::fail_token(const Token& t) {
  if (t.kind == Token::Kind::Error) {
    // A syntax fault is the text's own and keeps its place whatever the
    // source of the surrounding reading.
    if (failed_) return false;
    failed_ = true;
    error_ = std::string(t.text);
    if (tape_.positioned) error_ += position_suffix(tape_.source, t.end);
    return false;
  }
  // The index comes from pointer subtraction, so the token must be a reference into the tape,
  // never a copy. The offset passed on lies one past the token's first character.
  return fail("expected value", start_of(static_cast<std::size_t>(&t - tape_.tokens.data())) + 1);
}

std::uint64_t Cursor::place_of(const Token& t) {
  // An opening bracket is placed one before its end, any other token at its end.
  if (t.kind == Token::Kind::BeginArray || t.kind == Token::Kind::BeginObject) return t.end - 1;
  return t.end;
}

bool Cursor::invalid_type(const Token& t, std::string_view expected) {
  // A syntax fault keeps its own text here, so a reader that only compares the token's kind need
  // not test for errors first.
  if (t.kind == Token::Kind::Error) return fail_token(t);
  return fail("invalid type: " + found(t) + ", expected " + std::string(expected), place_of(t));
}

// Meant for a token whose kind was already accepted, as in read_integer; unlike invalid_type it
// does not look for an error token.
bool Cursor::invalid_value(const Token& t, std::string_view expected) {
  return fail("invalid value: " + found(t) + ", expected " + std::string(expected), place_of(t));
}

bool Cursor::enter(const Token& open) {
  // A refused entry leaves the depth as it was, so leave() belongs only after a successful
  // enter().
  if (depth_ >= max_depth) return fail("recursion limit exceeded", open.end);
  ++depth_;
  return true;
}

// Passes over one whole value. A container is jumped in one step through its match index, so
// nothing inside it is visited and its nesting does not count towards the depth limit.
bool Cursor::skip() {
  const Token& t = peek();
  switch (t.kind) {
    case Token::Kind::Error:
    case Token::Kind::End: return fail_token(t);
    case Token::Kind::BeginArray:
    case Token::Kind::BeginObject: {
      const Token& close = at(t.match);
      // The match can be an error token instead of a closing bracket; the cursor then moves there
      // and reports that fault.
      if (close.kind == Token::Kind::Error) {
        seek(t.match);
        return fail_token(close);
      }
      seek(t.match + 1);
      return true;
    }
    case Token::Kind::EndArray:
    case Token::Kind::EndObject:
    case Token::Kind::Key: return fail_token(t);
    default: take(); return true;
  }
}

// Passes over one value token by token, so that nested containers do count towards the depth
// limit. Entering before recursing also bounds the recursion itself.
bool Cursor::skip_counted() {
  const Token& t = peek();
  if (t.kind != Token::Kind::BeginArray && t.kind != Token::Kind::BeginObject) return skip();
  if (!enter(t)) return false;
  take();
  while (true) {
    const Token& n = peek();
    if (n.kind == Token::Kind::EndArray || n.kind == Token::Kind::EndObject) {
      take();
      leave();
      return true;
    }
    // A key is only stepped over; its value is handled by the next turn of the loop.
    if (n.kind == Token::Kind::Key) {
      take();
      continue;
    }
    // An error or the end of the tape inside the container fails in skip(), which ends the loop.
    if (!skip_counted()) return false;
  }
}

std::uint64_t Cursor::after_space(std::uint64_t offset) const {
  std::string_view s = tape_.source;
  while (offset < s.size() && is_space(s[offset])) ++offset;
  return offset;
}

// Finds where a token starts from the end of the one before it, passing space, at most one comma
// or colon, then space again. In "[1, 2]" the 1 ends at offset 2; the comma and the space are
// passed, so the 2 starts at 4.
std::uint64_t Cursor::start_of(std::size_t index) const {
  std::uint64_t prev = index == 0 ? 0 : tape_.tokens[index - 1].end;
  std::uint64_t p = after_space(prev);
  std::string_view s = tape_.source;
  if (index > 0 && p < s.size() && (s[p] == ',' || s[p] == ':')) p = after_space(p + 1);
  return p;
}

}  // namespace records::json
