// The join commands' bodies and their registration: preview_join finds the
// server's row in the live list, has the preview built (with the page's
// progress channel), keeps a copy in the join cache and answers the
// preview.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main/group.hpp"
#include "app/session/session.hpp"
#include "records/result.hpp"
#include "records/session.hpp"

namespace app::join {

// The session's content folders in reading order: per data folder name of
// the game, the game folder's and then, with the open-source engine, its
// home's (only those that exist); or the session error's text.
records::Result<std::vector<std::filesystem::path>, std::string> session_content_directories(
    const records::Session& session, const session::SessionContext& context);

namespace bodies {
asio::awaitable<main::Answer> preview_join(main::Invocation& call);
asio::awaitable<main::Answer> install_server_files(main::Invocation& call);
}  // namespace bodies

// Registers preview_join and install_server_files; install_and_launch stays
// unavailable.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::join
