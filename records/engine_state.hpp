// The engine state file of a game folder (".quillmar-engines/state.json"):
// the engine last put in place, the original programs set aside before the
// community patch replaced them, and the patch package that is applied, each
// file with its SHA-256.
//
// The file is pretty JSON (two-space indent, no final line break); the maps
// are keyed by a file's path relative to the game folder and kept in byte
// order of their keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

struct FileReceipt {
  std::string sha256;  // 64 lower-case hexadecimal digits, as written; not checked on reading
  bool operator==(const FileReceipt&) const = default;
};

// Keyed by relative path; std::string orders by unsigned bytes.
using ReceiptMap = std::map<std::string, FileReceipt>;

struct RebornReceipt {
  std::string version;         // "Reborn 1.12"
  std::string source_commit;   // 40 lower-case hexadecimal digits
  std::string filename;        // "mohreborn_aa.zip"
  std::string archive_sha256;  // 64 lower-case hexadecimal digits
  ReceiptMap files;

  bool operator==(const RebornReceipt&) const = default;
};

inline constexpr std::uint8_t engine_state_format = 1;

struct StateFile {
  std::uint8_t format = engine_state_format;
  std::optional<EngineChoice> selected;
  ReceiptMap original;  // absent reads as empty; null is refused
  std::optional<RebornReceipt> reborn;

  bool operator==(const StateFile&) const = default;
};

constexpr auto json_shape(json::Of<FileReceipt>) {
  return json::record<FileReceipt>("FileReceipt", json::field("sha256", &FileReceipt::sha256));
}

constexpr auto json_shape(json::Of<RebornReceipt>) {
  using json::field;
  return json::record<RebornReceipt>(
      "RebornReceipt", field("version", &RebornReceipt::version), field("source_commit", &RebornReceipt::source_commit),
      field("filename", &RebornReceipt::filename), field("archive_sha256", &RebornReceipt::archive_sha256),
      field("files", &RebornReceipt::files));
}

constexpr auto json_shape(json::Of<StateFile>) {
  using json::field;
  return json::record<StateFile>(
      "StateFile", field("format", &StateFile::format), field("selected", &StateFile::selected),
      field("original", &StateFile::original).defaulted(), field("reborn", &StateFile::reborn));
}

// Whether every text of the record (keys included) is valid UTF-8, so that
// what is written reads back.
bool texts_are_utf8(const StateFile& state);

}  // namespace records

namespace records::json {

// A receipt map: an object keyed by any text; a key given twice keeps its
// last value; written in key order.
template <>
struct Codec<ReceiptMap> {
  static bool read(Cursor& c, ReceiptMap& out) {
    const Token& open = c.peek();
    if (open.kind != Token::Kind::BeginObject) return c.invalid_type(open, "a map");
    if (!c.enter(open)) return false;
    c.take();
    out.clear();
    while (true) {
      const Token& k = c.peek();
      if (k.kind == Token::Kind::EndObject) break;
      if (k.kind != Token::Kind::Key) return c.fail_token(k);
      std::string key(k.text);
      c.take();
      FileReceipt receipt;
      if (!Codec<FileReceipt>::read(c, receipt)) return false;
      out.insert_or_assign(std::move(key), std::move(receipt));
    }
    c.take();
    c.leave();
    return true;
  }
  static void write(Writer& w, const ReceiptMap& m) {
    w.begin_object();
    for (const auto& [key, receipt] : m) {
      w.key(key);
      Codec<FileReceipt>::write(w, receipt);
    }
    w.end_object();
  }
};

}  // namespace records::json
