// The catalogue's browse and screenshot commands.
#pragma once

#include <string_view>

#include "app/catalogue/browse.hpp"
#include "app/catalogue/screenshots.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/group.hpp"

namespace app::catalogue {

// The catalogue's outside addresses from the run's settings: hosts.mohdb
// (the web site's name), hosts.mohdb_storage (a name or a base address) and
// hosts.mohdb_domain.
core::content::catalogue::CatalogueSites catalogue_sites(const main::BuildSettings& settings);

// The answer of every look-up in a build whose catalogue setting was left
// empty: nothing is asked of anyone.
inline constexpr std::string_view no_catalogue_text = "This Quillmar build has no maps and mods catalogue.";

// Registers browse_catalogue and catalogue_image.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::catalogue
