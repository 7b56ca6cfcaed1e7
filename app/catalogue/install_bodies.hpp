// The bodies of the catalogue's install and installed-content commands and
// their registration: install_catalogue_item, cancel_catalogue_install,
// catalogue_played_now, installed_content and remove_installed_item.
#pragma once

#include <asio/awaitable.hpp>

#include "app/main/group.hpp"

namespace app::catalogue {

namespace bodies {
asio::awaitable<main::Answer> install_catalogue_item(main::Invocation& call);
main::Answer cancel_catalogue_install(main::Invocation& call);
asio::awaitable<main::Answer> catalogue_played_now(main::Invocation& call);
asio::awaitable<main::Answer> installed_content(main::Invocation& call);
asio::awaitable<main::Answer> remove_installed_item(main::Invocation& call);
}  // namespace bodies

void register_install_commands(main::CommandRegistry& registry);

}  // namespace app::catalogue
