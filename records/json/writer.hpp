// The JSON writer: the compact layout (no white space at all) and the pretty
// layout (members and elements one per line, two spaces per level, no final
// line break), with the program's string escaping and number forms.
//
//   json::Writer w(json::Layout::Pretty);
//   w.begin_object();
//   json::pretty_field_format_version(w, 1);
//   w.key("servers");
//   w.begin_array();
//   w.end_array();
//   w.end_object();
//   std::string text = w.take();   // {\n  "v": 1,\n  "servers": []\n}
//
// A value that cannot be written (a path that is not valid UTF-8) marks the
// writer failed; the caller hands out the failure instead of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/value.hpp"

namespace records::json {

enum class Layout : std::uint8_t { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

  Layout layout() const { return layout_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Opens a member of the current object; the next value written is its value.
  void key(std::string_view name);
  // The same for a name that needs no escape (a record's field names, held
  // to that when the record's codec is compiled): written as it stands.
  void plain_key(std::string_view name);

  void null();
  void boolean(bool b);
  void integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  // Shortest round-trip form; not finite as null.
  void number(double d);
  void string(std::string_view s);
  void value(const Value& v);

  // Records the first failure; later writes still go on but the text is void.
  void fail(std::string text);
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

  // Room for a text of about this many bytes, so that a writer that knows
  // the size of what it writes grows its text once.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open_line();
  // Marks the current level as having a member (a key follows); whether a
  // comma goes before it.
  bool open_member();

  std::string out_;
  // One flag a level (a byte each: a bit vector costs more to reach).
  std::vector<unsigned char> has_members_;
  Layout layout_;
  bool after_key_ = false;
  bool failed_ = false;
  std::string failure_;
};

// A JSON string literal: quotes, the short escapes, \u00XX for the other
// control characters, everything else (UTF-8 included) as it is.
void append_string(std::string& out, std::string_view s);
// The number forms: "5.0", "3.75", "0.00001", "1e16", "1.5e-7"; null when
// not finite.
void append_number(std::string& out, double d);
std::string number_text(double d);

// Members of a pretty top-level object written one by one.
void pretty_field_str(Writer& w, std::string_view key, std::string_view value);
// The member "v" of the list files.
void pretty_field_format_version(Writer& w, std::uint32_t version);
void pretty_field_u64(Writer& w, std::string_view key, std::uint64_t value);

}  // namespace records::json
