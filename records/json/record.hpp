// The typed readers and writers: reading a text or a parsed value as a
// type, writing a value compact or pretty. They run on the codecs
// (codec.hpp: scalars, lists, optional values) and on the three shapes a
// program type can declare: records (record_shape.hpp), unit enumerations
// and internally tagged enumerations (enum_shape.hpp). See
// records/json/json.hpp for how to declare a type.
#pragma once

#include <string>
#include <string_view>

#include "records/json/codec.hpp"
#include "records/json/enum_shape.hpp"
#include "records/json/record_shape.hpp"
#include "records/json/tape.hpp"
#include "records/json/value.hpp"
#include "records/json/writer.hpp"
#include "records/result.hpp"

namespace records::json {

// ------------------------------------------------------------- entry points

// Reads a whole text as a T; a failure text ends with its position.
template <class T>
Result<T> read_text(std::string_view text) {
  Tape tape;
  tokenize(text, tape);
  Cursor c(tape, Source::Text);
  T out{};
  if (!Codec<T>::read(c, out)) return Err{c.take_error()};
  if (c.peek().kind != Token::Kind::End) {
    c.fail_token(c.peek());
    return Err{c.take_error()};
  }
  return out;
}

// Reads a parsed value as a T.
template <class T>
Result<T> read_value(const Value& value) {
  Tape tape;
  tokenize(value, tape);
  Cursor c(tape, Source::Value);
  T out{};
  if (!Codec<T>::read(c, out)) return Err{c.take_error()};
  return out;
}

// Reads a parsed value as content buffered for a tagged enumeration, whose
// enumerations also take {"name": {}} for a variant without data.
template <class T>
Result<T> read_content(const Value& value) {
  Tape tape;
  tokenize(value, tape);
  Cursor c(tape, Source::Content);
  T out{};
  if (!Codec<T>::read(c, out)) return Err{c.take_error()};
  return out;
}

template <class T>
Result<std::string> write_with(const T& v, Layout layout) {
  Writer w(layout);
  Codec<T>::write(w, v);
  if (w.failed()) return Err{std::string(w.failure())};
  return w.take();
}

// The compact text of a value; fails only for a path that is not UTF-8.
template <class T>
Result<std::string> write_compact(const T& v) {
  return write_with(v, Layout::Compact);
}

// The pretty text (two-space indent, no final line break).
template <class T>
Result<std::string> write_pretty(const T& v) {
  return write_with(v, Layout::Pretty);
}

// A record, list or value as a parsed value (members then in key order).
template <class T>
Result<Value> to_value(const T& v) {
  auto text = write_compact(v);
  if (!text) return Err{std::move(text).error()};
  return parse(*text);
}

}  // namespace records::json
