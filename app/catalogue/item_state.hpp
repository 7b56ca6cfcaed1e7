// The install state of one catalogue entry in the session's game folder.
#pragma once

#include "app/catalogue/items.hpp"
#include "app/installed/record.hpp"
#include "core/content/catalogue/entries.hpp"

namespace app::catalogue {

// First rule that applies: no file "unavailable"; the record shows it in
// the session's content folders "installed"; the map index knows its map or
// a data folder holds a package of its name "present"; else "available".
// One metadata query per matching record item; never fails.
ItemState item_state(const installed::BrowseContext& context, const core::content::catalogue::CatalogueEntry& entry);

}  // namespace app::catalogue
