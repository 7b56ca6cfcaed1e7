// What the Maps & mods section receives: catalogue items with their install
// state, and browse pages of them. Written in the compact form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/content/catalogue/entries.hpp"
#include "core/content/catalogue/fetch.hpp"
#include "records/enums.hpp"
#include "records/json/json.hpp"
#include "records/result.hpp"

namespace app::catalogue {

// Installed rests on the install record; Present means the map or package name was found without a
// matching record; Unavailable means the entry has no file to install.
enum class ItemState : std::uint8_t { Installed, Present, Available, Unavailable };

// The page receives these names, so reordering the enumerators leaves the output alone, while
// changing a string here changes what the page must understand.
constexpr auto json_shape(records::json::Of<ItemState>) {
  namespace json = records::json;
  return json::unit_enum<ItemState>(
      "ItemState", json::name("installed", ItemState::Installed), json::name("present", ItemState::Present),
      json::name("available", ItemState::Available), json::name("unavailable", ItemState::Unavailable));
}

// The item's package: its name and published size.
struct ItemFile {
  std::string filename;
  std::uint64_t size = 0;
};

// Owns copies of the entry's texts, so an item stays usable after the cached entry is replaced or
// the cache locks are released.
struct CatalogueItem {
  std::uint64_t id = 0;
  // Has no initializer here, unlike the plain numbers around it; item_from_entry sets it from the
  // entry.
  records::CatalogueKind kind;
  std::string title;
  std::optional<std::string> map_name;
  // The text inside the entry's map key, which is what the played-now cache is keyed by; map_name
  // is the separate, readable name.
  std::optional<std::string> map_key;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> theme;
  std::optional<std::string> modes;
  std::optional<std::string> size_class;
  std::optional<std::int64_t> added;
  // Empty also when the entry's rating was not finite.
  std::optional<double> rating;
  std::uint64_t downloads = 0;
  std::uint64_t image_count = 0;
  std::string page_url;
  std::optional<std::string> mod_type;
  std::optional<std::string> version;
  // The member cannot be called requires, a keyword since C++20; the JSON field still has that
  // name.
  std::optional<std::string> requires_text;
  std::optional<std::string> install_notes;
  std::optional<std::string> archive_name;
  // Empty when the entry has no file, the same case that item_state answers with Unavailable.
  std::optional<ItemFile> file;
  ItemState state = ItemState::Unavailable;
};

// Nothing here ties the numbers to the entries, so whoever fills a page must set all four fields
// to agree.
struct CataloguePage {
  std::vector<CatalogueItem> entries;
  std::uint64_t total = 0;
  std::uint64_t page = 0;
  bool has_more = false;
};

constexpr auto json_shape(records::json::Of<ItemFile>) {
  using records::json::field;
  return records::json::record<ItemFile>("ItemFile", field("filename", &ItemFile::filename),
                                         field("size", &ItemFile::size));
}

// Members and JSON names are paired by hand: a member added to CatalogueItem reaches the page only
// once it is listed here too.
constexpr auto json_shape(records::json::Of<CatalogueItem>) {
  using records::json::field;
  using I = CatalogueItem;
  return records::json::record<I>(
      "CatalogueItem", field("id", &I::id), field("kind", &I::kind), field("title", &I::title),
      field("map_name", &I::map_name), field("map_key", &I::map_key), field("author", &I::author),
      field("description", &I::description), field("theme", &I::theme), field("modes", &I::modes),
      field("size_class", &I::size_class), field("added", &I::added), field("rating", &I::rating),
      field("downloads", &I::downloads), field("image_count", &I::image_count), field("page_url", &I::page_url),
      field("mod_type", &I::mod_type), field("version", &I::version), field("requires", &I::requires_text),
      field("install_notes", &I::install_notes), field("archive_name", &I::archive_name), field("file", &I::file),
      field("state", &I::state));
}

constexpr auto json_shape(records::json::Of<CataloguePage>) {
  using records::json::field;
  return records::json::record<CataloguePage>(
      "CataloguePage", field("entries", &CataloguePage::entries), field("total", &CataloguePage::total),
      field("page", &CataloguePage::page), field("has_more", &CataloguePage::has_more));
}

// The size of one browse page.
inline constexpr std::uint64_t page_size = core::content::catalogue::browse_page_size;

// The item of an entry: its shown fields, without image addresses, the
// candidate or the download address.
CatalogueItem item_from_entry(const core::content::catalogue::CatalogueEntry& entry, ItemState state);

// Whether a further page exists (the fetch's rule).
using core::content::catalogue::has_more;

// The compact JSON texts.
records::Result<std::string, std::string> write_items(const std::vector<CatalogueItem>& items);
records::Result<std::string, std::string> write_page(const CataloguePage& page);

}  // namespace app::catalogue
