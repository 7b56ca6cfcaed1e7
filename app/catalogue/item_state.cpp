/*
 * Classifies one catalogue entry by checks whose order matters: an installed package could also
 * match the later checks by map or file name.
 */
#include "app/catalogue/item_state.hpp"

#include <algorithm>

#include "app/installed/lookup.hpp"

namespace app::catalogue {

ItemState item_state(const installed::BrowseContext& context, const core::content::catalogue::CatalogueEntry& entry) {
  if (!entry.file) return ItemState::Unavailable;
  if (installed::find_by_id_or_name(context.items, entry.id, entry.file->filename, context.folders))
    return ItemState::Installed;
  if (context.index && entry.map_name && core::mapindex::lookup_map(*context.index, *entry.map_name) != nullptr)
    return ItemState::Present;
  std::string lower = entry.file->filename;
  // The binary search needs package_names sorted and in lower case; a file "DM_Fort.pk3" is looked
  // up as "dm_fort.pk3".
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (std::binary_search(context.package_names.begin(), context.package_names.end(), lower)) return ItemState::Present;
  return ItemState::Available;
}

}  // namespace app::catalogue
