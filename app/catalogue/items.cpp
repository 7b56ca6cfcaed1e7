/*
 * Copies catalogue entries into the items the page shows, and writes items and browse pages as
 * compact JSON. The copy takes the install state from its caller and does not work it out.
 */
#include "app/catalogue/items.hpp"

#include <cmath>
#include <limits>

namespace app::catalogue {

CatalogueItem item_from_entry(const core::content::catalogue::CatalogueEntry& entry, ItemState state) {
  CatalogueItem item;
  item.id = entry.id;
  item.kind = entry.kind;
  item.title = entry.title;
  item.map_name = entry.map_name;
  if (entry.map_key) item.map_key = entry.map_key->value;
  item.author = entry.author;
  item.description = entry.description;
  item.theme = entry.theme;
  item.modes = entry.modes;
  item.size_class = entry.size_class;
  item.added = entry.added;
  // JSON has no form for NaN or infinity, so a rating that is not finite is left out, as if the
  // entry had none.
  if (entry.rating && std::isfinite(*entry.rating)) item.rating = entry.rating;
  item.downloads = entry.downloads;
  item.image_count = entry.image_count;
  item.page_url = entry.page_url;
  item.mod_type = entry.mod_type;
  item.version = entry.version;
  item.requires_text = entry.requires_text;
  item.install_notes = entry.install_notes;
  item.archive_name = entry.archive_name;
  if (entry.file) item.file = ItemFile{entry.file->filename, entry.file->size};
  item.state = state;
  return item;
}

records::Result<std::string, std::string> write_items(const std::vector<CatalogueItem>& items) {
  return records::json::write_compact(items);
}

records::Result<std::string, std::string> write_page(const CataloguePage& page) {
  return records::json::write_compact(page);
}

}  // namespace app::catalogue
