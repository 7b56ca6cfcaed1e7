// The bodies of the server-list commands and their registration: the
// master's settings from the build's settings, the session context of this
// machine, and the call's channel and states handed to the browse and the
// check.
#pragma once

#include <asio/awaitable.hpp>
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

namespace bodies {
asio::awaitable<main::Answer> browse_servers(main::Invocation& call);
// Wakes the running browse, or leaves one request for the next browse to
// find (and drop) before it starts its sweep.
main::Answer cancel_browse(main::Invocation& call);
asio::awaitable<main::Answer> check_server(main::Invocation& call);
}  // namespace bodies

// Registers browse_servers, cancel_browse and check_server.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::servers
