// The join commands: preview_join finds the
// server's row in the live list, has the preview built (with the page's
// progress channel), keeps a copy in the join cache and answers the
// preview.
#pragma once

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
// home's (only those that exist); or the session error's text. A preview
// reads them without the game program (`need`), so that a join without it
// comes as far as saying what is missing.
records::Result<std::vector<std::filesystem::path>, std::string> session_content_directories(
    const records::Session& session, const session::SessionContext& context,
    session::ProgramNeed need = session::ProgramNeed::Required);

// Registers preview_join, install_server_files and install_and_launch.
void register_commands(main::CommandRegistry& registry);
// Registers install_server_files (server_files.cpp).
void register_server_files_command(main::CommandRegistry& registry, main::Availability join);

}  // namespace app::join
