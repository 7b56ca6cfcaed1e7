// The bodies of the server-list task commands: the settings of the master
// from the build's settings, the session context of this machine, and the
// call's channel and states handed to the browse and the check.
#pragma once

#include <asio/awaitable.hpp>

#include <string_view>

#include "app/main/answer.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/invocation.hpp"
#include "core/servers/browse/sweep.hpp"
#include "records/enums.hpp"

namespace app::main {

// The sweep's settings for `game`: the master from "master.address"
// ("host:port", the port 28900 when none is given) and the game's key.
core::servers::browse::SweepConfig sweep_settings(const BuildSettings& settings, records::TargetGame game);

asio::awaitable<Answer> browse_servers(Invocation& call);
asio::awaitable<Answer> check_server(Invocation& call);

}  // namespace app::main
