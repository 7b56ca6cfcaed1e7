// Where content that a join or a catalogue install puts into the game goes
// for a session: the game's data folder when it accepts files, else (for
// the open-source engine) its home's; or the sentence that says why none.
// Blocking: it identifies the folder and probes it.
#pragma once

#include <string>

#include "app/session/session.hpp"
#include "platform/engine/launch_layout.hpp"
#include "records/result.hpp"
#include "records/session.hpp"

namespace app::join {

records::Result<platform::engine::InstallTarget, std::string> content_target(const records::Session& session,
                                                                             const session::SessionContext& context);

}  // namespace app::join
