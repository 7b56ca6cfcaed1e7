// The typed readers and writers: the codecs of scalars, lists, optional
// values and maps, and the three shapes a program type can declare:
// records (field tables), unit enumerations and internally tagged
// enumerations. See records/json/json.hpp for how to declare a type.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "records/json/cursor.hpp"
#include "records/json/value.hpp"
#include "records/json/writer.hpp"
#include "records/result.hpp"

namespace records::json {

// The tag by which a type's shape is found: `json_shape(Of<T>)`, declared
// next to the type (found by argument-dependent lookup).
template <class T>
struct Of {};

template <class T>
concept Shaped = requires { json_shape(Of<T>{}); };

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
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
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
    if constexpr (std::is_signed_v<I>) w.integer(v);
    else w.unsigned_integer(v);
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
    if (v) Codec<T>::write(w, *v);
    else w.null();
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

// ----------------------------------------------------------------- records

enum class FieldMode : std::uint8_t {
  Required,   // must be present
  Optional,   // std::optional: absent or null gives none
  Defaulted,  // keeps the record's default when absent
  WriteOnly,  // written, never read (a key from outside is ignored)
  Flatten,    // a record or tagged enumeration written inline
};

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  FieldMode mode;
  bool omit_if_none = false;
  std::string_view number_name{};  // the integer's name in texts, when not its own

  // Absent -> the record's default (array form: may be missing at the end).
  constexpr Field defaulted() const { return with(FieldMode::Defaulted); }
  // Written but never read.
  constexpr Field write_only() const { return with(FieldMode::WriteOnly); }
  // Its members written inline, at this field's place.
  constexpr Field flatten() const { return with(FieldMode::Flatten); }
  // An absent optional is left out instead of written as null.
  constexpr Field omit_when_none() const {
    Field f = *this;
    f.omit_if_none = true;
    return f;
  }
  // An integer (or optional integer) named "usize" in failure texts: a
  // machine-word size on the sender's side.
  constexpr Field usize() const {
    Field f = *this;
    f.number_name = "usize";
    return f;
  }
  constexpr bool readable() const { return mode != FieldMode::WriteOnly && mode != FieldMode::Flatten; }

 private:
  constexpr Field with(FieldMode m) const {
    Field f = *this;
    f.mode = m;
    return f;
  }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return Field<C, M>{key, member, is_optional<M>::value ? FieldMode::Optional : FieldMode::Required};
}

// Reads one field's value, with the field's own integer name if it has one.
template <class C, class M>
bool read_field(Cursor& c, const Field<C, M>& f, M& out) {
  if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
    if (!f.number_name.empty()) return read_integer(c, out, f.number_name);
  } else if constexpr (is_optional<M>::value) {
    using I = typename M::value_type;
    if constexpr (std::is_integral_v<I> && !std::is_same_v<I, bool>) {
      if (!f.number_name.empty()) {
        if (c.peek().kind == Token::Kind::Null) {
          c.take();
          out.reset();
          return true;
        }
        I v{};
        if (!read_integer(c, v, f.number_name)) return false;
        out = v;
        return true;
      }
    }
  }
  return read_into(c, out);
}

// How a record is named in failure texts: "struct Session" or
// "struct variant UiEvent::ServerSelected".
struct Naming {
  std::string_view enum_name;  // empty for a plain record
  std::string_view name;
  std::string text() const {
    if (enum_name.empty()) return "struct " + std::string(name);
    return "struct variant " + std::string(enum_name) + "::" + std::string(name);
  }
};

// Reads what follows the last element of a record's array: the closing
// bracket, or too many elements.
bool finish_record_array(Cursor& c, std::uint64_t consumed);

template <class T, class... F>
struct RecordShape {
  std::string_view name;
  std::tuple<F...> fields;

  static constexpr std::size_t size = sizeof...(F);

  template <class Fn>
  constexpr void each(Fn&& fn) const {
    std::apply([&](const auto&... f) { (fn(f), ...); }, fields);
  }

  std::size_t readable_count() const {
    std::size_t n = 0;
    each([&](const auto& f) { n += f.readable() ? 1 : 0; });
    return n;
  }

  bool read(Cursor& c, T& out) const { return read_named(c, out, Naming{{}, name}); }

  bool read_named(Cursor& c, T& out, Naming naming) const {
    const Token& t = c.peek();
    if (t.kind == Token::Kind::BeginObject) {
      if (!c.enter(t)) return false;
      c.take();
      if (!read_members(c, out, {})) return false;
      c.leave();
      return true;
    }
    if (t.kind == Token::Kind::BeginArray) {
      if (!c.enter(t)) return false;
      c.take();
      if (!read_elements(c, out, naming)) return false;
      c.leave();
      return true;
    }
    return c.invalid_type(t, naming.text());
  }

  // The members of an object whose "{" was taken, up to and with its "}".
  // A key equal to `skip_key` is passed over (the tag of a tagged enumeration).
  bool read_members(Cursor& c, T& out, std::string_view skip_key) const {
    if (has_flatten()) return c.fail(flatten_unreadable());
    std::array<bool, size + 1> seen{};
    while (true) {
      const Token& k = c.peek();
      if (k.kind == Token::Kind::EndObject) break;
      if (k.kind != Token::Kind::Key) return c.fail_token(k);
      c.take();
      if (!skip_key.empty() && k.text == skip_key) {
        if (!c.skip()) return false;
        continue;
      }
      std::size_t index = size;
      std::size_t i = 0;
      each([&](const auto& f) {
        if (index == size && f.readable() && f.key == k.text) index = i;
        ++i;
      });
      if (index == size) {
        if (!c.skip()) return false;
        continue;
      }
      if (seen[index]) return c.fail("duplicate field `" + std::string(k.text) + "`", k.end);
      seen[index] = true;
      bool ok = true;
      i = 0;
      each([&](const auto& f) {
        if (i++ == index) ok = read_field(c, f, out.*(f.member));
      });
      if (!ok) return false;
    }
    const Token& close = c.take();
    bool ok = true;
    std::size_t i = 0;
    each([&](const auto& f) {
      // Every field has its slot, read or not: take it before any test.
      const bool was_seen = seen[i++];
      if (!ok || !f.readable() || was_seen) return;
      using M = std::remove_cvref_t<decltype(out.*(f.member))>;
      if (f.mode == FieldMode::Optional) {
        if constexpr (is_optional<M>::value) (out.*(f.member)).reset();
      } else if (f.mode == FieldMode::Required) {
        ok = c.fail("missing field `" + std::string(f.key) + "`", close.end);
      }
    });
    return ok;
  }

  // The elements of an array whose "[" was taken, up to and with its "]".
  bool read_elements(Cursor& c, T& out, Naming naming) const {
    if (has_flatten()) return c.fail(flatten_unreadable());
    const std::size_t m = readable_count();
    std::uint64_t position = 0;
    std::uint64_t consumed = 0;
    bool ok = true;
    each([&](const auto& f) {
      if (!ok || !f.readable()) return;
      const Token& t = c.peek();
      if (t.kind == Token::Kind::EndArray) {
        if (f.mode != FieldMode::Defaulted) {
          c.take();
          ok = c.fail(invalid_length(position, with_elements(naming.text(), m)), t.end);
        }
        ++position;
        return;
      }
      ok = read_field(c, f, out.*(f.member));
      ++position;
      ++consumed;
    });
    if (!ok) return false;
    return finish_record_array(c, consumed);
  }

  void write(Writer& w, const T& v) const {
    w.begin_object();
    write_members(w, v);
    w.end_object();
  }

  void write_members(Writer& w, const T& v) const {
    each([&](const auto& f) {
      const auto& value = v.*(f.member);
      using M = std::remove_cvref_t<decltype(value)>;
      if constexpr (is_optional<M>::value) {
        if (f.omit_if_none && !value) return;
      }
      if (f.mode == FieldMode::Flatten) {
        if constexpr (requires { Codec<M>::write_members(w, value); }) Codec<M>::write_members(w, value);
        return;
      }
      w.key(f.key);
      write_to(w, value);
    });
  }

  // A record that carries another one inline is only written.
  constexpr bool has_flatten() const {
    bool any = false;
    each([&](const auto& f) { any = any || f.mode == FieldMode::Flatten; });
    return any;
  }
  std::string flatten_unreadable() const { return "struct " + std::string(name) + " cannot be read"; }
};

// A record: its name in failure texts and its fields in declaration order.
template <class T, class... F>
constexpr RecordShape<T, F...> record(std::string_view name, F... fields) {
  return RecordShape<T, F...>{name, std::tuple<F...>(fields...)};
}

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
concept UnitEnum = Shaped<T> && requires(T v) { json_shape(Of<T>{}).wire(v); };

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

// Types with a shape read and write through it.
template <Shaped T>
struct Codec<T> {
  static bool read(Cursor& c, T& out) { return json_shape(Of<T>{}).read(c, out); }
  static void write(Writer& w, const T& v) { json_shape(Of<T>{}).write(w, v); }
  static void write_members(Writer& w, const T& v)
    requires requires { json_shape(Of<T>{}).write_members(w, v); }
  {
    json_shape(Of<T>{}).write_members(w, v);
  }
};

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
