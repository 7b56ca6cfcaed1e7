// The engine_overview and select_engine commands: which engines the host
// runs, which the folder holds, which one would run it (or why none can be
// chosen), the Reborn package an install would fetch; and making an engine
// the folder's active one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/session/session.hpp"
#include "host/process_list.hpp"
#include "platform/engine/state_recovery.hpp"
#include "platform/engine/status_json.hpp"
#include "records/result.hpp"

namespace app::engines {

using platform::engine::EngineChoice;
using platform::engine::EngineOverview;

// The overview of the folder at `path`; only an identification failure is an
// error (its text), an engine that cannot be chosen is `selection_error`. A
// state file that cannot be read is mended first where it can be, and
// `damaged_state` says what was done (`state_recovery.hpp`).
records::Result<EngineOverview, std::string> engine_overview(const std::filesystem::path& path,
                                                             std::optional<EngineChoice> saved_engine,
                                                             const session::SessionContext& context);

// What was done about a state file that could not be read, as the answers
// say it (and the log records it).
records::DamagedState damaged_state(const platform::engine::StateRepair& repair, const host::HostProfile& profile);

// Whether an engine install holds the engine-install gate now.
using InstallRunning = bool;

// select_engine. OpenMoHAA is only resolved; the original game and Reborn
// are switched to after the running-game check (refused while an engine
// install runs). Answers the overview of the identified root itself.
records::Result<EngineOverview, std::string> select_engine(const std::filesystem::path& path, EngineChoice engine,
                                                           const session::SessionContext& context,
                                                           host::ProcessList& processes,
                                                           InstallRunning install_running);

}  // namespace app::engines
