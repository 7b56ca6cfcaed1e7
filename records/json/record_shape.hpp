// Records: a field table in declaration order gives both readers (object
// or array form) and both writers of a struct.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/json/codec.hpp"

namespace records::json {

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
      if (seen[index]) return c.fail(duplicate_field(k.text), k.end);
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
      w.plain_key(f.key);
      write_to(w, value);
    });
  }

  // Whether every field's name can be written as it stands (no quote, no
  // backslash, no control character): the writer takes them so.
  constexpr bool plain_keys() const {
    bool plain = true;
    each([&](const auto& f) {
      for (const char c : f.key) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
    });
    return plain;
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

}  // namespace records::json
