// The server-list commands: the master's settings from the build's
// settings, the session context of this machine, and the call's channel and
// states handed to the browse and the check.
#pragma once

#include <string>

#include "app/main/build_settings.hpp"
#include "app/main/group.hpp"
#include "core/servers/browse/sweep.hpp"
#include "records/enums.hpp"
#include "records/result.hpp"

namespace app::servers {

// The sweep's settings for `game`: the master from "master.address" (a
// host name, the port 28900 when none is given, or "host:port") and the
// game's key ("master.key.<game>"). A build without either says so plainly:
// "This build has no master server address." or "This build has no master
// server key for <game>.".
records::Result<core::servers::browse::SweepConfig, std::string> sweep_settings(const main::BuildSettings& settings,
                                                                                records::TargetGame game);

// Registers browse_servers, cancel_browse and check_server.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::servers
