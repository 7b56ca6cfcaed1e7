// The install record: every package the program placed in a game folder
// itself ("installed-content.json", pretty layout), and the listing of what
// is installed that the Maps & mods page shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

struct InstalledItem {
  std::uint64_t id = 0;  // 0: a server's own package, recorded by a join
  CatalogueKind kind = CatalogueKind::Map;
  std::string title;
  std::optional<std::string> page_url;
  std::string filename;
  std::filesystem::path path;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t installed_at = 0;  // seconds since 1970
  // The game's own file that this package displaced, moved aside beside it
  // ("<name>.replaced-<seconds>"); a removal puts it back. Left out of the
  // file when there is none, so older records read and write as before.
  std::optional<std::filesystem::path> replaced_original;

  friend bool operator==(const InstalledItem&, const InstalledItem&) = default;
};

struct RecordFile {
  std::uint32_t v = 1;
  std::vector<InstalledItem> items;

  friend bool operator==(const RecordFile&, const RecordFile&) = default;
};

struct InstalledEntry {
  std::uint64_t id = 0;
  CatalogueKind kind = CatalogueKind::Map;
  std::string title;
  std::string filename;
  std::optional<std::string> page_url;
  std::uint64_t size = 0;
  std::uint64_t installed_at = 0;
  bool changed = false;
  bool restores_original = false;  // a removal puts the game's own file back

  friend bool operator==(const InstalledEntry&, const InstalledEntry&) = default;
};

struct InstalledPayload {
  std::vector<InstalledEntry> items;
  std::uint64_t total_size = 0;

  friend bool operator==(const InstalledPayload&, const InstalledPayload&) = default;
};

constexpr auto json_shape(json::Of<InstalledItem>) {
  using json::field;
  using I = InstalledItem;
  return json::record<I>("InstalledItem", field("id", &I::id), field("kind", &I::kind).defaulted(),
                         field("title", &I::title).defaulted(), field("page_url", &I::page_url).defaulted(),
                         field("filename", &I::filename), field("path", &I::path), field("sha256", &I::sha256),
                         field("size", &I::size), field("installed_at", &I::installed_at),
                         field("replaced_original", &I::replaced_original).defaulted().omit_when_none());
}

constexpr auto json_shape(json::Of<RecordFile>) {
  using json::field;
  return json::record<RecordFile>("RecordFile", field("v", &RecordFile::v), field("items", &RecordFile::items));
}

constexpr auto json_shape(json::Of<InstalledEntry>) {
  using json::field;
  using E = InstalledEntry;
  return json::record<E>("InstalledEntry", field("id", &E::id), field("kind", &E::kind), field("title", &E::title),
                         field("filename", &E::filename), field("page_url", &E::page_url), field("size", &E::size),
                         field("installed_at", &E::installed_at), field("changed", &E::changed),
                         field("restores_original", &E::restores_original));
}

constexpr auto json_shape(json::Of<InstalledPayload>) {
  using json::field;
  return json::record<InstalledPayload>("InstalledPayload", field("items", &InstalledPayload::items),
                                        field("total_size", &InstalledPayload::total_size));
}

}  // namespace records
