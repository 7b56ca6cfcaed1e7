/*
 * Holds the untemplated half of typed reading: matching enumeration names, finding a tagged
 * object's variant, closing a record's array, and the codecs for paths and parsed values. The
 * templates in the shape headers call in here with a cursor and a list of accepted names, and get
 * back an index into that list. The cursor is the shared state: its source picks the accepted
 * forms and failure texts, and a reader that succeeds leaves it just past what it read. A false
 * return means the failure is already recorded in the cursor, so callers simply pass it on.
 */
#include "records/json/record.hpp"

#include "records/json/path_text.hpp"

namespace records::json {

namespace {

// The result indexes the caller's own table, so `names` must be in the same order as that table.
// Aliases are matched like other names.
int match_name(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<int>(i);
  return -1;
}

bool name_from_text_form(Cursor& c, std::span<const std::string_view> names, int& index) {
  const std::size_t at = c.index();
  const Token& t = c.peek();
  if (t.kind == Token::Kind::String) {
    index = match_name(names, t.text);
    if (index < 0) return c.fail(unknown_variant(t.text, names), t.end);
    c.take();
    return true;
  }
  if (t.kind == Token::Kind::BeginObject) {
    if (!c.enter(t)) return false;
    c.take();
    const Token& k = c.peek();
    if (k.kind == Token::Kind::EndObject) return c.fail("expected value", k.end);
    if (k.kind != Token::Kind::Key) return c.fail_token(k);
    c.take();
    index = match_name(names, k.text);
    if (index < 0) return c.fail(unknown_variant(k.text, names), k.end);
    const Token& v = c.peek();
    if (v.kind != Token::Kind::Null) return c.invalid_type(v, "unit");
    c.take();
    const Token& close = c.peek();
    if (close.kind == Token::Kind::EndObject) {
      c.take();
      c.leave();
      return true;
    }
    // Anything but "}" after the null is reported where the text goes on, not at the token. In
    // {"a":null,"b":1} that is offset 9, the comma. Text that simply stops keeps the token's own
    // syntax fault.
    const std::uint64_t next = c.after_space(v.end);
    if (close.kind == Token::Kind::Error && next >= c.source_text().size()) return c.fail_token(close);
    return c.fail("expected value", next);
  }
  if (t.kind == Token::Kind::Error) {
    const std::uint64_t start = c.start_of(at);
    std::string_view src = c.source_text();
    // A broken string or object, or text that has run out, keeps its own syntax fault. Any other
    // start could not have been a name, so it falls through to "expected value", one byte past
    // where it starts.
    if (start >= src.size() || src[start] == '"' || src[start] == '{') return c.fail_token(t);
  }
  return c.fail("expected value", c.start_of(at) + 1);
}

// Looks ahead by token index instead of entering the object, so no depth is counted and no leave
// is owed. The single-key test comes before the name test: an object with two keys fails as a map
// even if its first key is unknown.
bool name_from_value_form(Cursor& c, std::span<const std::string_view> names, int& index) {
  const Token& t = c.peek();
  if (t.kind == Token::Kind::String) {
    index = match_name(names, t.text);
    if (index < 0) return c.fail(unknown_variant(t.text, names), t.end);
    c.take();
    return true;
  }
  if (t.kind != Token::Kind::BeginObject) return c.invalid_type(t, "string or map");
  const std::size_t open = c.index();
  const Token& k = c.at(open + 1);
  bool single = false;
  if (k.kind == Token::Kind::Key) {
    c.seek(open + 2);
    if (!c.skip()) return false;
    single = c.peek().kind == Token::Kind::EndObject;
  }
  if (!single) return c.fail("invalid value: map, expected map with a single key", Cursor::place_of(t));
  index = match_name(names, k.text);
  if (index < 0) return c.fail(unknown_variant(k.text, names), k.end);
  const Token& v = c.at(open + 2);
  // For {"a":{}} opening at token 0, the key is 1, the inner "{" is 2 and its "}" is 3, so a match
  // of open + 3 means nothing lies between. Only buffered content accepts this in place of null.
  const bool empty_map = v.kind == Token::Kind::BeginObject && v.match == open + 3;
  if (v.kind != Token::Kind::Null && !(c.source() == Source::Content && empty_map)) {
    c.seek(open + 2);
    return c.invalid_type(v, "unit");
  }
  c.seek(t.match + 1);
  return true;
}

}  // namespace

bool read_unit_name(Cursor& c, std::span<const std::string_view> names, int& index) {
  if (c.source() == Source::Text) return name_from_text_form(c, names, index);
  return name_from_value_form(c, names, index);
}

bool read_variant_tag(Cursor& c, std::span<const std::string_view> names, int& index) {
  const Token& t = c.peek();
  if (t.kind != Token::Kind::String) return c.invalid_type(t, "variant identifier");
  index = match_name(names, t.text);
  if (index < 0) return c.fail(unknown_variant(t.text, names), t.end);
  c.take();
  return true;
}

// The tag may stand anywhere among the members, so the whole object is walked before a variant is
// chosen; the caller then seeks back and reads the fields. A missing tag still returns true with
// `index` at -1, and the caller reports it. Depth is also left to the caller, which entered the
// object.
bool scan_tagged_object(Cursor& c, std::string_view tag, std::span<const std::string_view> names, int& index) {
  index = -1;
  while (true) {
    const Token& k = c.peek();
    if (k.kind == Token::Kind::EndObject) {
      c.take();
      return true;
    }
    if (k.kind != Token::Kind::Key) return c.fail_token(k);
    c.take();
    if (k.text == tag) {
      // A non-negative index means the tag was already read, so a second one fails even if it
      // names the same variant.
      if (index >= 0) return c.fail(duplicate_field(tag), k.end);
      if (!read_variant_tag(c, names, index)) return false;
    } else if (!c.skip_counted()) {
      return false;
    }
  }
}

// `consumed` is the number of elements the record has read so far. The caller entered the array
// and must call leave itself after success.
bool finish_record_array(Cursor& c, std::uint64_t consumed) {
  const Token& t = c.peek();
  if (t.kind == Token::Kind::EndArray) {
    c.take();
    return true;
  }
  if (c.source() == Source::Text) {
    std::string_view src = c.source_text();
    const std::uint64_t len = src.size();
    if (t.kind == Token::Kind::Error) {
      // The previous token always exists, since at least the "[" was taken. From its end the text
      // shows what broke: in [1,] the comma is at 2 and the bracket at 3, giving "trailing comma"
      // at offset 4. For other text after the comma the offset is capped at the text's length.
      const std::uint64_t p = c.after_space(c.at(c.index() - 1).end);
      if (p < len && src[p] == ',') {
        const std::uint64_t q = c.after_space(p + 1);
        if (q < len && src[q] == ']') return c.fail("trailing comma", q + 1);
        return c.fail("trailing characters", q + 1 < len ? q + 1 : len);
      }
      return c.fail_token(t);
    }
    return c.fail("trailing characters", c.start_of(c.index()) + 1);
  }
  // Counts the surplus too, so the text can give the full length. Two fields read from four
  // elements give "invalid length 4", with "2 elements in sequence" expected for buffered content.
  std::uint64_t total = consumed;
  while (c.peek().kind != Token::Kind::EndArray) {
    if (!c.skip()) return false;
    ++total;
  }
  if (c.source() == Source::Value) return c.fail(invalid_length(total, "fewer elements in array"));
  return c.fail(invalid_length(total, elements_in_sequence(consumed)));
}

bool Codec<std::filesystem::path>::read(Cursor& c, std::filesystem::path& out) {
  std::string text;
  if (!Codec<std::string>::read(c, text)) return false;
  out = std::filesystem::path(std::move(text));
  return true;
}

void Codec<std::filesystem::path>::write(Writer& w, const std::filesystem::path& v) {
  auto text = path_text(v);
  if (!text) {
    // The failure is what write_with returns instead of the text; the null still fills the value's
    // place after its key.
    w.fail(text.error());
    w.null();
    return;
  }
  w.string(*text);
}

// Recurses for nested values, each level passing enter first, so a refusal there ends the
// recursion. `out` is assigned only once a value is complete, and members keep the order of the
// tokens, repeated keys included.
bool Codec<Value>::read(Cursor& c, Value& out) {
  const Token& t = c.peek();
  switch (t.kind) {
    case Token::Kind::Null: out = Value(); break;
    case Token::Kind::Bool: out = Value(t.flag); break;
    case Token::Kind::Int: out = Value(t.num.i); break;
    case Token::Kind::UInt: out = Value(t.num.u); break;
    case Token::Kind::Float: out = Value(t.num.d); break;
    case Token::Kind::String: out = Value(std::string(t.text)); break;
    case Token::Kind::BeginArray: {
      if (!c.enter(t)) return false;
      c.take();
      Array elements;
      // A token that cannot start a value, such as an error, fails in the nested read, so an
      // unclosed array does not loop on.
      while (c.peek().kind != Token::Kind::EndArray) {
        Value e;
        if (!read(c, e)) return false;
        elements.push_back(std::move(e));
      }
      c.take();
      c.leave();
      out = Value(std::move(elements));
      return true;
    }
    case Token::Kind::BeginObject: {
      if (!c.enter(t)) return false;
      c.take();
      Object members;
      while (c.peek().kind != Token::Kind::EndObject) {
        const Token& k = c.peek();
        if (k.kind != Token::Kind::Key) return c.fail_token(k);
        c.take();
        Value v;
        if (!read(c, v)) return false;
        members.push_back(Member{std::string(k.text), std::move(v)});
      }
      c.take();
      c.leave();
      out = Value(std::move(members));
      return true;
    }
    default: return c.fail_token(t);
  }
  // Only scalars get here; arrays and objects have already taken their closing token.
  c.take();
  return true;
}

}  // namespace records::json
