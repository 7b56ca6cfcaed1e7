/*
 * Builds JSON text by appending to one string, out_, as the caller announces each piece. Every
 * value method first calls before_value, which writes the comma and line break due at that point;
 * a key writes them itself and sets after_key_, so the value behind it adds none. has_members_
 * holds one flag for each open object or array, so its size is also the nesting depth that sets
 * the indentation. The caller must pair each begin with its end and put a key before each value in
 * an object.
 */
#include "records/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace records::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Characters that need an escape: the quote, the backslash, controls.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The length of the front of `s` that needs no escape. Eight bytes are
// looked at together while none of them is a control, a quote or a
// backslash (the test may only err towards a byte-wise look).
std::size_t plain_length(std::string_view s) {
  constexpr std::uint64_t ones = 0x0101010101010101U;
  constexpr std::uint64_t highs = 0x8080808080808080U;
  // Subtracting one makes a zero byte borrow and sets its high bit (0x00 becomes 0xff); the ~w
  // term drops bytes whose high bit was set already. The result is non-zero exactly when some byte
  // of w is zero.
  const auto has_zero_byte = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // The text may start at any address, so the word is copied rather than read through a cast
    // pointer. Byte order does not matter, as only the presence of a match is tested.
    std::memcpy(&w, s.data() + i, 8);
    // The same borrow trick with 0x20: 0x1f wraps to 0xff and is flagged, 'A' (0x41) gives 0x21
    // and is not. Bytes of 0x80 and above, as in UTF-8 sequences, are masked out by ~w and pass as
    // plain.
    const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
    // XOR turns a byte equal to the wanted character into zero. On a hit, i stays at the start of
    // the word and the byte-wise loop below finds the exact place; that loop also handles a tail
    // shorter than eight bytes.
    if (control | has_zero_byte(w ^ (ones * '"')) | has_zero_byte(w ^ (ones * '\\'))) break;
  }
  while (i < s.size() && !needs_escape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The longest text that append_quoted takes.
constexpr std::size_t longest_quoted = 96;

// Appends `before`, then `text` quoted, then `after`, in one append, when
// they are short; false, with nothing appended, otherwise. `text` is
// written as it stands.
bool append_quoted(std::string& out, std::string_view before, std::string_view text, std::string_view after) {
  constexpr std::size_t longest_around = 2;
  // These limits keep the writes below inside piece, which has room for 96 + 2 * 2 + 2 = 102
  // bytes, so they must be tested before anything is copied.
  if (text.size() > longest_quoted || before.size() > longest_around || after.size() > longest_around) return false;
  char piece[longest_quoted + 2 * longest_around + 2];
  char* at = piece;
  for (const char c : before) *at++ = c;
  *at++ = '"';
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  at += text.size();
  *at++ = '"';
  for (const char c : after) *at++ = c;
  out.append(piece, static_cast<std::size_t>(at - piece));
  return true;
}

// The same, when `text` also needs no escape. Most of what a record writes
// is short plain names and values, where each append's own checks cost
// more than the bytes.
bool append_short_plain(std::string& out, std::string_view before, std::string_view text, std::string_view after) {
  // The length is tested first so that a long text is not scanned here in vain.
  if (text.size() > longest_quoted || plain_length(text) != text.size()) return false;
  return append_quoted(out, before, text, after);
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  if (append_short_plain(out, {}, s, {})) return;
  out.push_back('"');
  // run is the start of the bytes not yet copied. They are appended in one go when an escape is
  // met: for a"b, the loop copies a, writes the escaped quote, sets run to 2, and the append after
  // the loop adds b. The loop may start past the plain front because run still begins at 0.
  std::size_t run = 0;
  for (std::size_t i = plain_length(s); i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// Every finite result holds a point or an e, so a whole number such as 5 is still written as a
// float, 5.0. Negative zero keeps its sign and becomes -0.0.
void append_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  // Shortest round-trip digits in scientific form, then laid out: plain
  // notation for decimal exponents from -5 to 15, exponent notation beyond.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // from_chars takes a minus but no leading plus, while to_chars writes one, as in 1e+16, so the
  // plus is skipped.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  char digits[32];
  std::size_t k = 0;
  for (char c : mantissa)
    if (c != '.') digits[k++] = c;
  // value = 0.d1d2...dk * 10^n
  int n = exponent + 1;
  if (negative) out.push_back('-');
  // All digits lie before the point: 1500 has digits 15 and n = 4, so two zeros and .0 follow. The
  // limit of 16 makes 1e15 the last power of ten written out in full.
  if (n > 0 && k <= static_cast<std::size_t>(n) && n <= 16) {
    out.append(digits, k);
    out.append(static_cast<std::size_t>(n) - k, '0');
    out.append(".0");
  } else if (0 < n && n <= 16) {
    // The point falls inside the digits: 3.75 has digits 375 and n = 1. The branch above took k <=
    // n, so at least one digit is left for the fraction.
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, k - static_cast<std::size_t>(n));
  } else if (-5 < n && n <= 0) {
    // For 0.00001, n is -4, which puts four zeros between the point and the digit 1. One power
    // lower, n is -5 and the exponent form takes over.
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, k);
  } else {
    // A single digit gets no point (1e16), more digits get one after the first (1.5e-7). The
    // exponent is n - 1 because n counts from a point before the first digit.
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    char exp[8];
    auto r = std::to_chars(exp, exp + sizeof exp, n - 1);
    out.append(exp, static_cast<std::size_t>(r.ptr - exp));
  }
}

std::string number_text(double d) {
  std::string s;
  append_number(s, d);
  return s;
}

// The indent follows the number of open levels, so callers push or pop has_members_ before calling
// this, according to the level the line belongs to.
void Writer::open_line() {
  out_.push_back('\n');
  out_.append(2 * has_members_.size(), ' ');
}

// A value after a key only clears the flag, and one at the top level needs no separator. What
// remains is an array element, which gets a comma unless it is the first.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back() != 0) out_.push_back(',');
  has_members_.back() = 1;
  if (layout_ == Layout::Pretty) open_line();
}

// The comma is reported rather than written, so that the callers can join it with the name in one
// append.
bool Writer::open_member() {
  after_key_ = true;
  if (has_members_.empty()) return false;
  const bool comma = has_members_.back() != 0;
  has_members_.back() = 1;
  return comma;
}

// The short path writes comma, quoted name and colon together; when it declines, out_ is unchanged
// and the long path can start from the comma. The pretty layout needs its line break between comma
// and name, so it takes the long path.
void Writer::key(std::string_view name) {
  const bool comma = open_member();
  if (layout_ == Layout::Compact && append_short_plain(out_, comma ? "," : "", name, ":")) return;
  if (comma) out_.push_back(',');
  if (layout_ == Layout::Pretty) open_line();
  append_string(out_, name);
  out_.append(layout_ == Layout::Pretty ? ": " : ":");
}

void Writer::plain_key(std::string_view name) {
  if (layout_ != Layout::Compact) return key(name);
  const bool comma = open_member();
  if (append_quoted(out_, comma ? "," : "", name, ":")) return;
  // Reached for names over 96 bytes; the bytes are the same as on the short path.
  out_.append(comma ? ",\"" : "\"");
  out_.append(name);
  out_.append("\":");
}

// before_value must run before the push, since the comma belongs to the enclosing level.
void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_members_.push_back(0);
}

// Needs an open level. The flag is read before the pop, and the pop comes before open_line so that
// the brace lines up with the enclosing level. An empty object stays {} in both layouts.
void Writer::end_object() {
  const bool had = has_members_.back() != 0;
  has_members_.pop_back();
  if (had && layout_ == Layout::Pretty) open_line();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_members_.push_back(0);
}

void Writer::end_array() {
  const bool had = has_members_.back() != 0;
  has_members_.pop_back();
  if (had && layout_ == Layout::Pretty) open_line();
  out_.push_back(']');
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::integer(std::int64_t i) {
  before_value();
  // The longest 64-bit integer takes 20 characters, sign included, so 24 are enough.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Writer::unsigned_integer(std::uint64_t u) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Writer::number(double d) {
  before_value();
  append_number(out_, d);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

// Recurses once for each nesting level of the tree. It goes through the public methods, so a
// subtree can be written wherever a single value can.
void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); break;
    case Value::Kind::Bool: boolean(v.as_bool()); break;
    case Value::Kind::Int: integer(v.as_int()); break;
    case Value::Kind::UInt: unsigned_integer(v.as_uint()); break;
    case Value::Kind::Float: number(v.as_float()); break;
    case Value::Kind::String: string(v.as_string()); break;
    case Value::Kind::Array:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

void Writer::fail(std::string text) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(text);
}

// Spacing comes from the writer's own layout; nothing here selects the pretty one.
void pretty_field_str(Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void pretty_field_format_version(Writer& w, std::uint32_t version) {
  w.key("v");
  w.unsigned_integer(version);
}

void pretty_field_u64(Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.unsigned_integer(value);
}

}  // namespace records::json
