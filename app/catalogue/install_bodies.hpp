// The catalogue's install and installed-content commands: install_catalogue_item, cancel_catalogue_install,
// catalogue_played_now, installed_content and remove_installed_item.
#pragma once

#include "app/main/group.hpp"

namespace app::catalogue {

void register_install_commands(main::CommandRegistry& registry);

}  // namespace app::catalogue
