// Enumerations: unit enumerations (a name per value, with aliases), maps
// keyed by them, and internally tagged enumerations over a std::variant.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "records/json/codec.hpp"
#include "records/json/record_shape.hpp"
#include "records/result.hpp"

namespace records::json {

// ------------------------------------------------------- unit enumerations

template <class E>
struct EnumName {
  std::string_view wire;
  E value;
  bool alias = false;  // accepted when reading, never written
};

template <class E>
constexpr EnumName<E> name(std::string_view wire, E value) {
  return {wire, value, false};
}
template <class E>
constexpr EnumName<E> alias(std::string_view wire, E value) {
  return {wire, value, true};
}

// Reads a unit enumeration's name from the token (string or one-key
// object form, by the cursor's source); `match` gives the variant's index in
// `names` or -1.
bool read_unit_name(Cursor& c, std::span<const std::string_view> names, int& index);

template <class E, std::size_t N>
struct UnitEnumShape {
  std::string_view name;
  std::array<EnumName<E>, N> names;

  std::array<std::string_view, N> wire_names() const {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = names[i].wire;
    return out;
  }
  std::optional<E> match(std::string_view text) const {
    for (const auto& n : names)
      if (n.wire == text) return n.value;
    return std::nullopt;
  }
  std::string_view wire(E v) const {
    for (const auto& n : names)
      if (!n.alias && n.value == v) return n.wire;
    return {};
  }
  bool read(Cursor& c, E& out) const {
    auto list = wire_names();
    int index = -1;
    if (!read_unit_name(c, list, index)) return false;
    out = names[static_cast<std::size_t>(index)].value;
    return true;
  }
  // As the key of a map: the key's text must be a name.
  bool read_key(Cursor& c, const Token& key, E& out) const {
    if (auto v = match(key.text)) {
      out = *v;
      return true;
    }
    auto list = wire_names();
    return c.fail(unknown_variant(key.text, list), key.end);
  }
  void write(Writer& w, E v) const { w.string(wire(v)); }
};

// A unit enumeration: its name and the names it accepts, in declaration
// order (aliases at their place in the list of accepted names).
template <class E, class... N>
constexpr UnitEnumShape<E, sizeof...(N)> unit_enum(std::string_view enum_name, N... names) {
  return UnitEnumShape<E, sizeof...(N)>{enum_name, {EnumName<E>{names.wire, E(names.value), names.alias}...}};
}

template <class T>
concept UnitEnum = Shaped<T> && requires(T v) {
  json_shape(Of<T>{}).wire(v);
};

// The wire name of a unit enumeration's value.
template <UnitEnum E>
std::string_view wire_name_of(E v) {
  return json_shape(Of<E>{}).wire(v);
}

// The variant named by a wire name, or the unknown-variant text.
template <UnitEnum E>
Result<E> from_wire_name(std::string_view text) {
  const auto shape = json_shape(Of<E>{});
  if (auto v = shape.match(text)) return *v;
  const auto names = shape.wire_names();
  return Err{unknown_variant(text, names)};
}

// The one-key object form taken apart: the name, then the value that came
// with it, which must be absent or null ("invalid type: <found>, expected
// unit" otherwise).
template <UnitEnum E>
Result<E> from_name_and_value(std::string_view text, const Value* value) {
  auto v = from_wire_name<E>(text);
  if (!v) return v;
  if (value != nullptr && !value->is_null()) return Err{"invalid type: " + found(*value) + ", expected unit"};
  return v;
}

// A map keyed by a unit enumeration, written in the map's order.
template <UnitEnum K, class V>
struct Codec<std::map<K, V>> {
  static bool read(Cursor& c, std::map<K, V>& out) {
    const Token& open = c.peek();
    if (open.kind != Token::Kind::BeginObject) return c.invalid_type(open, "a map");
    if (!c.enter(open)) return false;
    c.take();
    out.clear();
    const auto shape = json_shape(Of<K>{});
    while (true) {
      const Token& k = c.peek();
      if (k.kind == Token::Kind::EndObject) break;
      if (k.kind != Token::Kind::Key) return c.fail_token(k);
      c.take();
      K key{};
      if (!shape.read_key(c, k, key)) return false;
      V v{};
      if (!Codec<V>::read(c, v)) return false;
      out.insert_or_assign(key, std::move(v));
    }
    c.take();
    c.leave();
    return true;
  }
  static void write(Writer& w, const std::map<K, V>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(wire_name_of(k));
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
};

// --------------------------------------------- internally tagged enumerations

// One variant: its wire name (the tag's value), its own name in failure
// texts, and its fields (none for a variant without data).
template <class A, class Shape>
struct VariantShape {
  std::string_view wire;
  Shape fields;
  using type = A;
};

template <class A, class... F>
constexpr VariantShape<A, RecordShape<A, F...>> variant(std::string_view wire, std::string_view name, F... fields) {
  return {wire, RecordShape<A, F...>{name, std::tuple<F...>(fields...)}};
}

// Reads the tag's value: a string naming a variant.
bool read_variant_tag(Cursor& c, std::span<const std::string_view> names, int& index);
// Reads past the members of a tagged object (after its "{") to find the tag;
// leaves the cursor after the "}". `index` is -1 when the tag is missing.
bool scan_tagged_object(Cursor& c, std::string_view tag, std::span<const std::string_view> names, int& index);

template <class E, class... V>
struct TaggedShape {
  std::string_view name;
  std::string_view tag;
  std::tuple<V...> variants;

  static constexpr std::size_t size = sizeof...(V);

  std::array<std::string_view, size> wire_names() const {
    return std::apply([](const auto&... v) { return std::array<std::string_view, size>{v.wire...}; }, variants);
  }

  template <std::size_t I = 0>
  bool read_variant(Cursor& c, E& out, std::size_t which, bool object, std::size_t after_tag) const {
    if constexpr (I < size) {
      if (which != I) return read_variant<I + 1>(c, out, which, object, after_tag);
      const auto& v = std::get<I>(variants);
      using A = typename std::remove_cvref_t<decltype(v)>::type;
      A alt{};
      const Naming naming{name, v.fields.name};
      if (object) {
        // The members were already checked; read them again as content.
        if constexpr (std::remove_cvref_t<decltype(v.fields)>::size > 0) {
          if (!v.fields.read_members(c, alt, tag)) return false;
        }
      } else {
        c.seek(after_tag);
        if constexpr (std::remove_cvref_t<decltype(v.fields)>::size > 0) {
          if (!v.fields.read_elements(c, alt, naming)) return false;
        } else {
          if (!finish_record_array(c, 0)) return false;
        }
      }
      out.template emplace<I>(std::move(alt));
      return true;
    } else {
      return false;
    }
  }

  bool read(Cursor& c, E& out) const {
    const Token& t = c.peek();
    const auto names = wire_names();
    const std::string expected = "internally tagged enum " + std::string(name);
    if (t.kind == Token::Kind::BeginObject) {
      if (!c.enter(t)) return false;
      const std::size_t open = c.index();
      c.take();
      int which = -1;
      if (!scan_tagged_object(c, tag, names, which)) return false;
      const std::size_t after = c.index();
      if (which < 0) return c.fail("missing field `" + std::string(tag) + "`", c.at(after - 1).end);
      const Source source = c.source();
      c.set_source(Source::Content);
      c.seek(open + 1);
      bool ok = read_variant(c, out, static_cast<std::size_t>(which), true, 0);
      c.set_source(source);
      if (!ok) return false;
      c.seek(after);
      c.leave();
      return true;
    }
    if (t.kind == Token::Kind::BeginArray) {
      if (!c.enter(t)) return false;
      c.take();
      if (c.peek().kind == Token::Kind::EndArray) {
        const Token& close = c.take();
        return c.fail("missing field `" + std::string(tag) + "`", close.end);
      }
      int which = -1;
      if (!read_variant_tag(c, names, which)) return false;
      const std::size_t after_tag = c.index();
      // The rest is taken whole before the variant reads it.
      while (c.peek().kind != Token::Kind::EndArray)
        if (!c.skip_counted()) return false;
      const std::size_t after = c.index() + 1;
      const Source source = c.source();
      c.set_source(Source::Content);
      bool ok = read_variant(c, out, static_cast<std::size_t>(which), false, after_tag);
      c.set_source(source);
      if (!ok) return false;
      c.seek(after);
      c.leave();
      return true;
    }
    return c.invalid_type(t, expected);
  }

  template <std::size_t I = 0>
  void write_variant(Writer& w, const E& v) const {
    if constexpr (I < size) {
      if (v.index() != I) return write_variant<I + 1>(w, v);
      const auto& shape = std::get<I>(variants);
      w.key(tag);
      w.string(shape.wire);
      shape.fields.write_members(w, std::get<I>(v));
    }
  }

  void write(Writer& w, const E& v) const {
    w.begin_object();
    write_variant(w, v);
    w.end_object();
  }
  void write_members(Writer& w, const E& v) const { write_variant(w, v); }
};

// An internally tagged enumeration over a std::variant whose alternatives
// are the variants' types, in the same order as the variant shapes.
template <class E, class... V>
constexpr TaggedShape<E, V...> tagged_enum(std::string_view enum_name, std::string_view tag, V... variants) {
  static_assert(std::variant_size_v<E> == sizeof...(V), "one variant shape per alternative");
  return TaggedShape<E, V...>{enum_name, tag, std::tuple<V...>(variants...)};
}

}  // namespace records::json
