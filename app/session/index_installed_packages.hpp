// The map index of a session's game folder: the session resolved (with the
// game program in the folder or not, as `need` says), then every content
// folder of its game and engine indexed. Packages that cannot be
// read are left out, listed in the index and logged once each.
#pragma once

#include "app/session/session.hpp"
#include "core/mapindex/map_index.hpp"
#include "records/result.hpp"
#include "records/session.hpp"

namespace app::session {

records::Result<core::mapindex::MapIndex, session::SessionError> index_installed_packages(
    const records::Session& session, const session::SessionContext& context, ProgramNeed need = ProgramNeed::Required);

}  // namespace app::session
