// The reader and writer of one C++ type (`Codec<T>`), the tag by which a
// type declares its shape, and the codecs of scalars, lists and optional
// values. The shapes are in record_shape.hpp and enum_shape.hpp; see
// records/json/json.hpp for how to declare a type.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/json/cursor.hpp"
#include "records/json/value.hpp"
#include "records/json/writer.hpp"

namespace records::json {

// The tag by which a type's shape is found: `json_shape(Of<T>)`, declared
// next to the type (found by argument-dependent lookup).
template <class T>
struct Of {};

template <class T>
concept Shaped = requires {
  json_shape(Of<T>{});
};

// The reader and writer of one C++ type. Specialize it for a type with its
// own rules (a number with a range check, say); types with a `json_shape`
// get theirs from the shape.
template <class T, class Enable = void>
struct Codec;

template <class T>
bool read_into(Cursor& c, T& out) {
  return Codec<T>::read(c, out);
}
template <class T>
void write_to(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

// ---------------------------------------------------------------- scalars

template <>
struct Codec<bool> {
  static bool read(Cursor& c, bool& out) {
    const Token& t = c.peek();
    if (t.kind != Token::Kind::Bool) return c.invalid_type(t, "a boolean");
    out = t.flag;
    c.take();
    return true;
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else
    return "i64";
}

// Reads an integer of type I; `name` is the type's name in failure texts.
template <class I>
bool read_integer(Cursor& c, I& out, std::string_view name) {
  const Token& t = c.peek();
  switch (t.kind) {
    case Token::Kind::UInt:
      if (t.num.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return c.invalid_value(t, name);
      out = static_cast<I>(t.num.u);
      break;
    case Token::Kind::Int:
      if constexpr (std::is_signed_v<I>) {
        if (t.num.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) return c.invalid_value(t, name);
        out = static_cast<I>(t.num.i);
        break;
      } else {
        return c.invalid_value(t, name);
      }
    default: return c.invalid_type(t, name);
  }
  c.take();
  return true;
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static bool read(Cursor& c, I& out) { return read_integer(c, out, integer_name<I>()); }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>)
      w.integer(v);
    else
      w.unsigned_integer(v);
  }
};

template <>
struct Codec<double> {
  static bool read(Cursor& c, double& out) {
    const Token& t = c.peek();
    switch (t.kind) {
      case Token::Kind::UInt: out = static_cast<double>(t.num.u); break;
      case Token::Kind::Int: out = static_cast<double>(t.num.i); break;
      case Token::Kind::Float: out = t.num.d; break;
      default: return c.invalid_type(t, "f64");
    }
    c.take();
    return true;
  }
  static void write(Writer& w, double v) { w.number(v); }
};

template <>
struct Codec<std::string> {
  static bool read(Cursor& c, std::string& out) {
    const Token& t = c.peek();
    if (t.kind != Token::Kind::String) return c.invalid_type(t, "a string");
    out.assign(t.text);
    c.take();
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// A path is written as its text, which must be valid UTF-8.
template <>
struct Codec<std::filesystem::path> {
  static bool read(Cursor& c, std::filesystem::path& out);
  static void write(Writer& w, const std::filesystem::path& v);
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
  static bool read(Cursor& c, Value& out);
  static void write(Writer& w, const Value& v) { w.value(v); }
};

// ---------------------------------------------------------- collections

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Cursor& c, std::optional<T>& out) {
    if (c.peek().kind == Token::Kind::Null) {
      c.take();
      out.reset();
      return true;
    }
    T v{};
    if (!Codec<T>::read(c, v)) return false;
    out = std::move(v);
    return true;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Cursor& c, std::vector<T>& out) {
    const Token& open = c.peek();
    if (open.kind != Token::Kind::BeginArray) return c.invalid_type(open, "a sequence");
    if (!c.enter(open)) return false;
    c.take();
    out.clear();
    while (c.peek().kind != Token::Kind::EndArray) {
      T v{};
      if (!Codec<T>::read(c, v)) return false;
      out.push_back(std::move(v));
    }
    c.take();
    c.leave();
    return true;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// A fixed number of elements (a digest's bytes, say): read from a sequence
// of exactly that length.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static bool read(Cursor& c, std::array<T, N>& out) {
    std::vector<T> elements;
    if (!Codec<std::vector<T>>::read(c, elements)) return false;
    if (elements.size() != N) {
      return c.fail(invalid_length(elements.size(), "a sequence of " + std::to_string(N) + " elements"));
    }
    for (std::size_t i = 0; i < N; ++i) out[i] = std::move(elements[i]);
    return true;
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// Types with a shape read and write through it.
template <Shaped T>
struct Codec<T> {
  static bool read(Cursor& c, T& out) { return json_shape(Of<T>{}).read(c, out); }
  static void write(Writer& w, const T& v) {
    check_keys();
    json_shape(Of<T>{}).write(w, v);
  }
  static void write_members(Writer& w, const T& v) requires requires { json_shape(Of<T>{}).write_members(w, v); }
  {
    check_keys();
    json_shape(Of<T>{}).write_members(w, v);
  }

 private:
  // A record's field names are written as they stand: none may need an escape.
  static constexpr void check_keys() {
    if constexpr (requires { json_shape(Of<T>{}).plain_keys(); }) {
      static_assert(json_shape(Of<T>{}).plain_keys(), "a field's name needs an escape");
    }
  }
};

}  // namespace records::json
