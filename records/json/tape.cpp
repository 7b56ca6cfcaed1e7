/*
 * Turns JSON text into a flat token tape or straight into a Value, and turns a Value into a tape.
 * Text goes through nlohmann's SAX parser: run() hands it an input that counts bytes in the
 * handler's own Progress, and the handler's callbacks read that count to place each token. Both
 * handlers keep a stack of open containers and the end of the last accepted token, which
 * map_fault() needs to turn a parser fault into the reader's message and offset. A Value is
 * flattened by recursion instead, without offsets.
 */
#include "records/json/tape.hpp"

#include <nlohmann/json.hpp>

#include <new>

namespace records::json {

namespace {

using nlohmann::json;

// How far the lexer has pulled the text. The lexer reads one byte past a
// number and keeps it for the next token, so a number ends one byte before
// the pulled position unless the text ran out.
struct Progress {
  const char* begin;
  const char* pos;
  const char* end;
  bool eof = false;

  std::uint64_t offset() const { return static_cast<std::uint64_t>(pos - begin); }
  // In "[12,3]" the lexer has pulled 4 bytes when it reports 12, so the number ends at 3. For the
  // text "12" it met the end of input instead of a further byte, so nothing is subtracted and the
  // end is 2.
  std::uint64_t number_end() const { return offset() - (eof ? 0 : 1); }
};

// The input adapter handed to the SAX parser: reads the bytes in place and
// counts them in the shared progress.
class CountingInput {
 public:
  using char_type = char;
  explicit CountingInput(Progress* progress) : p_(progress) {}
  std::char_traits<char>::int_type get_character() {
    // to_int_type goes through unsigned char, so a 0xFF byte arrives as 255 and is not taken for
    // the end of input.
    if (p_->pos != p_->end) return std::char_traits<char>::to_int_type(*p_->pos++);
    p_->eof = true;
    return std::char_traits<char>::eof();
  }

 private:
  Progress* p_;
};

struct Frame {
  bool array;
  std::uint32_t count;  // elements so far, or keys so far
};

// The text refers to string literals, so it outlives the parser's exception and can be stored in a
// token without a copy.
struct Located {
  std::string_view text;
  std::uint64_t offset;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

Located string_fault(std::string_view src, std::string_view msg, std::uint64_t at, bool eof) {
  const std::uint64_t len = src.size();
  if (contains(msg, "missing closing quote")) return {"EOF while parsing a string", len};
  if (contains(msg, "control character"))
    return {"control character (\\u0000-\\u001F) found while parsing a string", at};
  if (contains(msg, "ill-formed UTF-8")) return {"invalid unicode code point", at};
  if (eof) return {"EOF while parsing a string", len};
  if (contains(msg, "must follow U+D800")) return {"lone leading surrogate in hex escape", at};
  if (contains(msg, "must be followed by U+DC00")) {
    bool second_escape = at >= 6 && src[at - 6] == '\\' && src[at - 5] == 'u';
    return {second_escape ? "lone leading surrogate in hex escape" : "unexpected end of hex escape", at};
  }
  return {"invalid escape", at};
}

// Maps a fault of the SAX parser onto the reader's texts and places. `frames`
// are the open containers, `prev_end` the end of the last token accepted.
Located map_fault(std::string_view src, const std::vector<Frame>& frames, std::uint64_t prev_end,
                  std::uint64_t read_total, const nlohmann::detail::exception& ex) {
  const std::uint64_t len = src.size();
  // The lexer also counts the read that finds the end of input, so a total above the length means
  // that the text ran out.
  const bool eof = read_total > len;
  const std::uint64_t at = read_total > len ? len : read_total;
  if (ex.id == 406) return {"number out of range", at};

  std::string_view what = ex.what();
  std::string_view ctx;
  std::string_view lexer_msg;
  // The library's message has the form "while parsing CONTEXT - DETAIL". A detail that starts with
  // "unexpected " names a whole token in the wrong place; otherwise it is the lexer's own
  // complaint about a broken token.
  if (auto p = what.find("while parsing "); p != std::string_view::npos) {
    auto rest = what.substr(p + 14);
    auto dash = rest.find(" - ");
    ctx = rest.substr(0, dash);
    if (dash != std::string_view::npos) {
      auto tail = rest.substr(dash + 3);
      if (tail.substr(0, 11) != "unexpected ") lexer_msg = tail.substr(0, tail.find("; last read: '"));
    }
  }
  const bool expected_end = what.ends_with("; expected end of input");

  // The first byte of the token that did not fit.
  std::size_t start = skip_space(src, prev_end);
  // In "[1,}" the last accepted token ends at 2, where the comma stands; stepping over it makes
  // the start 3, the brace that did not fit. After a complete document the comma is itself the
  // trailing character, as in "1,", so it is not skipped.
  if (!expected_end && (ctx == "value" || ctx == "object key") && start < len &&
      (src[start] == ',' || src[start] == ':')) {
    start = skip_space(src, start + 1);
  }
  const char first = start < len ? src[start] : '\0';
  const bool in_array = !frames.empty() && frames.back().array;
  const std::uint32_t count = frames.empty() ? 0 : frames.back().count;

  // A digit right after a number: a leading zero ("01").
  if (start < len && start > 0 && start == prev_end && is_digit(first) && is_digit(src[start - 1]))
    return {"invalid number", start + 1};
  if (expected_end) return {"trailing characters", start + 1};

  // Only white space or a separator follows the last token. The open container decides the text:
  // "[" ends inside a list and "{" inside an object, while "[1," still waits for a value.
  if (start >= len) {
    if (ctx == "array") return {"EOF while parsing a list", len};
    if (ctx == "object" || ctx == "object separator") return {"EOF while parsing an object", len};
    if (ctx == "object key") return {count == 0 ? "EOF while parsing an object" : "EOF while parsing a value", len};
    if (in_array && count == 0) return {"EOF while parsing a list", len};
    return {"EOF while parsing a value", len};
  }
  if (ctx == "array") return {"expected `,` or `]`", start + 1};
  if (ctx == "object") return {"expected `,` or `}`", start + 1};
  if (ctx == "object separator") return {"expected `:`", start + 1};
  if (ctx == "object key") {
    if (first == '}') return {"trailing comma", start + 1};
    if (first == '"' && !lexer_msg.empty()) return string_fault(src, lexer_msg, at, eof);
    return {"key must be a string", start + 1};
  }
  // A value was expected.
  if (first == ']' && in_array && count > 0) return {"trailing comma", start + 1};
  // A lexer message means that the token began but broke off, and its first byte tells which kind
  // it was. "trux" gives "expected ident" at 4, while "tru" runs out and gives the EOF text at 3.
  if (!lexer_msg.empty()) {
    if (first == '"') return string_fault(src, lexer_msg, at, eof);
    if (first == 't' || first == 'f' || first == 'n') {
      if (eof) return {"EOF while parsing a value", len};
      return {"expected ident", at};
    }
    if (first == '-' || is_digit(first)) {
      if (eof) return {"EOF while parsing a value", len};
      return {"invalid number", at};
    }
  }
  return {"expected value", start + 1};
}

// What both SAX handlers share: the progress, the open containers and the
// end of the last token, for the mapping of faults.
class Tracker {
 public:
  explicit Tracker(std::string_view text) : progress_{text.data(), text.data(), text.data() + text.size()} {}

  Progress* progress() { return &progress_; }

 protected:
  // For tokens whose last byte is the last one pulled, such as brackets, strings and literals. A
  // number needs accept_number(), or its end could lie one byte late.
  void accept() { prev_end_ = progress_.offset(); }
  void accept_number() { prev_end_ = progress_.number_end(); }
  void count() {
    if (!frames_.empty()) ++frames_.back().count;
  }
  Located fault(std::uint64_t read_total, const nlohmann::detail::exception& ex) const {
    return map_fault(std::string_view(progress_.begin, static_cast<std::size_t>(progress_.end - progress_.begin)),
                     frames_, prev_end_, read_total, ex);
  }

  // The parser's input points here, so the handler must stay in place while the parse runs.
  Progress progress_;
  std::vector<Frame> frames_;
  std::uint64_t prev_end_ = 0;
};

// Records every token on the tape.
class TapeBuilder : public Tracker {
 public:
  TapeBuilder(std::string_view text, Tape& tape) : Tracker(text), tape_(tape) {}

  bool null() { return scalar(Token::Kind::Null); }
  bool boolean(bool b) {
    Token& t = push(Token::Kind::Bool);
    t.flag = b;
    return done(t);
  }
  bool number_integer(json::number_integer_t i) {
    if (i == 0) return number_float(-0.0, {});  // "-0" is a float, as its sign says
    Token& t = push(Token::Kind::Int);
    t.num.i = i;
    accept_number();
    t.end = prev_end_;
    count();
    return true;
  }
  bool number_unsigned(json::number_unsigned_t u) {
    Token& t = push(Token::Kind::UInt);
    t.num.u = u;
    accept_number();
    t.end = prev_end_;
    count();
    return true;
  }
  bool number_float(json::number_float_t d, const json::string_t&) {
    Token& t = push(Token::Kind::Float);
    t.num.d = d;
    accept_number();
    t.end = prev_end_;
    count();
    return true;
  }
  bool string(json::string_t& s) {
    Token& t = push(Token::Kind::String);
    // A deque keeps its elements in place as it grows, so the token's view stays valid. A growing
    // vector would move short strings and leave the views dangling.
    t.text = tape_.strings.emplace_back(std::move(s));
    return done(t);
  }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t& s) {
    Token& t = push(Token::Kind::Key);
    t.text = tape_.strings.emplace_back(std::move(s));
    accept();
    t.end = prev_end_;
    ++frames_.back().count;
    return true;
  }
  bool start_object(std::size_t) { return open(Token::Kind::BeginObject, false); }
  bool end_object() { return close(Token::Kind::EndObject); }
  bool start_array(std::size_t) { return open(Token::Kind::BeginArray, true); }
  bool end_array() { return close(Token::Kind::EndArray); }
  // Returning false stops the parser, so the Error token stays last; finish() relies on that to
  // leave out the End token.
  bool parse_error(std::size_t read_total, const std::string&, const nlohmann::detail::exception& ex) {
    Located f = fault(read_total, ex);
    Token& t = push(Token::Kind::Error);
    t.text = f.text;
    t.end = f.offset;
    return false;
  }

  void finish() {
    if (tape_.tokens.empty() || tape_.tokens.back().kind != Token::Kind::Error) {
      Token& t = push(Token::Kind::End);
      t.end = progress_.offset();
    }
    // Containers left open end at the fault.
    auto last = static_cast<std::uint32_t>(tape_.tokens.size() - 1);
    for (std::uint32_t index : open_) tape_.tokens[index].match = last;
  }

 private:
  // The reference holds only until the next push, which may move the tokens, so callers fill in
  // the token before that.
  Token& push(Token::Kind kind) {
    Token& t = tape_.tokens.emplace_back();
    t.kind = kind;
    return t;
  }
  bool done(Token& t) {
    accept();
    t.end = prev_end_;
    count();
    return true;
  }
  bool scalar(Token::Kind kind) { return done(push(kind)); }
  bool open(Token::Kind kind, bool array) {
    count();
    // Taken before the push, this index names the opening token itself. A pointer would not do,
    // because the vector may move its tokens as it grows.
    open_.push_back(static_cast<std::uint32_t>(tape_.tokens.size()));
    Token& t = push(kind);
    accept();
    t.end = prev_end_;
    frames_.push_back({array, 0});
    return true;
  }
  bool close(Token::Kind kind) {
    auto index = static_cast<std::uint32_t>(tape_.tokens.size());
    Token& t = push(kind);
    accept();
    t.end = prev_end_;
    // For "[12,3]" the closing token has index 3, which becomes the match of the opening token at
    // 0.
    tape_.tokens[open_.back()].match = index;
    open_.pop_back();
    frames_.pop_back();
    return true;
  }

  Tape& tape_;
  std::vector<std::uint32_t> open_;
};

// Builds a value directly, for the plain parse.
class ValueBuilder : public Tracker {
 public:
  explicit ValueBuilder(std::string_view text) : Tracker(text) {}

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(json::number_integer_t i) {
    accept_number();
    return place(i == 0 ? Value(-0.0) : Value(i));
  }
  bool number_unsigned(json::number_unsigned_t u) {
    accept_number();
    return place(Value(u));
  }
  bool number_float(json::number_float_t d, const json::string_t&) {
    accept_number();
    return place(Value(d));
  }
  bool string(json::string_t& s) { return put(Value(std::move(s))); }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t& s) {
    accept();
    ++frames_.back().count;
    // The member waits on top of the stack with a null value until settle() fills it in.
    stack_.push_back(Member{std::move(s), Value()});
    return true;
  }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() {
    accept();
    std::size_t start = starts_.back();
    Object members;
    members.reserve(stack_.size() - start);
    for (std::size_t i = start; i < stack_.size(); ++i) members.push_back(std::move(stack_[i]));
    stack_.resize(start);
    close();
    // Duplicate keys have stayed on the stack in text order, so the last one can win here. The
    // result meets what Sorted demands, which spares a second sort.
    normalize(members);
    return settle(Value(std::move(members), Value::Sorted{}));
  }
  // For {"a":[1,2]} the stack holds a, 1, 2 and the array's start is 1. The elements move out,
  // resize() leaves a on top, and close() makes the object's frame the innermost, so settle()
  // stores the array as the value of a. Settling any earlier would put it in the wrong place.
  bool end_array() {
    accept();
    std::size_t start = starts_.back();
    Array elements;
    elements.reserve(stack_.size() - start);
    for (std::size_t i = start; i < stack_.size(); ++i) elements.push_back(std::move(stack_[i].value));
    stack_.resize(start);
    close();
    return settle(Value(std::move(elements)));
  }
  bool parse_error(std::size_t read_total, const std::string&, const nlohmann::detail::exception& ex) {
    Located f = fault(read_total, ex);
    error_ = std::string(f.text) + position_suffix(text(), f.offset);
    return false;
  }

  // An empty error text means success, since each failure stores a non-empty one. The one entry
  // left on the stack is then the document; it is moved out, so call this once.
  Result<Value> result() {
    if (!error_.empty()) return Err{std::move(error_)};
    return std::move(stack_.front().value);
  }

 private:
  std::string_view text() const { return {progress_.begin, static_cast<std::size_t>(progress_.end - progress_.begin)}; }
  bool put(Value v) {
    accept();
    return place(std::move(v));
  }
  // A value that was read: an array element, a member's value or the whole text.
  bool place(Value v) {
    count();
    return settle(std::move(v));
  }
  // In an object the value belongs to the member that key() pushed; elsewhere it becomes a new
  // entry with an empty key.
  bool settle(Value v) {
    if (!frames_.empty() && !frames_.back().array) {
      stack_.back().value = std::move(v);
    } else {
      stack_.push_back(Member{{}, std::move(v)});
    }
    return true;
  }
  bool open(bool array) {
    accept();
    count();
    // The check precedes the push, so 127 containers may be open and the 128th fails. Returning
    // false ends the parse without a call to parse_error(), so this message is not overwritten.
    if (frames_.size() >= static_cast<std::size_t>(max_depth)) {
      error_ = "recursion limit exceeded" + position_suffix(text(), prev_end_);
      return false;
    }
    // The opening itself is counted; its value is settled when it closes.
    frames_.push_back({array, 0});
    starts_.push_back(stack_.size());
    return true;
  }
  void close() {
    frames_.pop_back();
    starts_.pop_back();
  }

  std::vector<Member> stack_;
  std::vector<std::size_t> starts_;
  std::string error_;
};

template <class Handler>
void run(Handler& handler) {
  using Parser = nlohmann::detail::parser<json, CountingInput>;
  Parser parser(CountingInput(handler.progress()), nullptr, false, false);
  // The flag makes the parser read on to the end of the text, so extra characters after the value
  // are a fault. The result can be ignored because the handler holds the outcome.
  parser.sax_parse(&handler, true);
}

// The parser takes a leading byte-order mark; the reader does not.
bool starts_with_bom_byte(std::string_view text) { return !text.empty() && text.front() == '\xEF'; }

void flatten(const Value& v, Tape& tape) {
  Token t = value_token(v);
  switch (v.kind()) {
    case Value::Kind::Array: {
      auto open = tape.tokens.size();
      tape.tokens.push_back(t);
      for (const Value& e : v.as_array()) flatten(e, tape);
      Token close;
      close.kind = Token::Kind::EndArray;
      // The closing token is pushed next, so the current size is its index: an empty array at 0
      // gets match 1. The opening token is reached by index, as pushes may have moved it.
      tape.tokens[open].match = static_cast<std::uint32_t>(tape.tokens.size());
      tape.tokens.push_back(close);
      return;
    }
    case Value::Kind::Object: {
      auto open = tape.tokens.size();
      tape.tokens.push_back(t);
      for (const Member& m : v.as_object()) {
        Token key;
        key.kind = Token::Kind::Key;
        key.text = m.key;
        tape.tokens.push_back(key);
        flatten(m.value, tape);
      }
      Token close;
      close.kind = Token::Kind::EndObject;
      tape.tokens[open].match = static_cast<std::uint32_t>(tape.tokens.size());
      tape.tokens.push_back(close);
      return;
    }
    default: break;
  }
  tape.tokens.push_back(t);
}

}  // namespace

std::string position_suffix(std::string_view text, std::uint64_t offset) {
  if (offset > text.size()) offset = text.size();
  std::uint64_t line = 1;
  std::uint64_t line_start = 0;
  for (std::uint64_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// Strings are viewed, not copied, so the value must stay alive and unchanged while the token is
// used.
Token value_token(const Value& v) {
  Token t;
  switch (v.kind()) {
    case Value::Kind::Null: t.kind = Token::Kind::Null; break;
    case Value::Kind::Bool:
      t.kind = Token::Kind::Bool;
      t.flag = v.as_bool();
      break;
    case Value::Kind::Int:
      t.kind = Token::Kind::Int;
      t.num.i = v.as_int();
      break;
    case Value::Kind::UInt:
      t.kind = Token::Kind::UInt;
      t.num.u = v.as_uint();
      break;
    case Value::Kind::Float:
      t.kind = Token::Kind::Float;
      t.num.d = v.as_float();
      break;
    case Value::Kind::String:
      t.kind = Token::Kind::String;
      t.text = v.as_string();
      break;
    case Value::Kind::Array: t.kind = Token::Kind::BeginArray; break;
    case Value::Kind::Object: t.kind = Token::Kind::BeginObject; break;
  }
  return t;
}

void tokenize(std::string_view text, Tape& tape) {
  tape.tokens.clear();
  tape.strings.clear();
  tape.source = text;
  tape.positioned = true;
  // One byte decides: no JSON value starts with 0xEF, so the text fails at its first byte.
  if (starts_with_bom_byte(text)) {
    Token t;
    t.kind = Token::Kind::Error;
    t.text = "expected value";
    t.end = 1;
    tape.tokens.push_back(t);
    return;
  }
  TapeBuilder builder(text, tape);
  try {
    run(builder);
  } catch (const std::bad_alloc&) {
    // Drops the partial tape so that the Error token stands alone. finish() is not run, as its
    // indices would refer to tokens now gone.
    tape.tokens.clear();
    Token t;
    t.kind = Token::Kind::Error;
    t.text = "out of memory";
    tape.tokens.push_back(t);
    return;
  }
  builder.finish();
}

void tokenize(const Value& value, Tape& tape) {
  tape.tokens.clear();
  tape.strings.clear();
  tape.source = {};
  tape.positioned = false;
  flatten(value, tape);
  Token end;
  end.kind = Token::Kind::End;
  tape.tokens.push_back(end);
}

Result<Value> parse(std::string_view text) {
  if (starts_with_bom_byte(text)) return Err{"expected value" + position_suffix(text, 1)};
  try {
    ValueBuilder builder(text);
    run(builder);
    return builder.result();
  } catch (const std::bad_alloc&) {
    return Err{std::string("out of memory")};
  }
}

}  // namespace records::json
