// From what the Admin page asks to what the server receives: the checked
// console command of an action, and the admin rejection of a failed
// exchange.
#pragma once

#include <string>
#include <vector>

#include "core/rcon/client.hpp"
#include "core/rcon/command.hpp"
#include "records/admin.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"
#include "records/telemetry_event.hpp"

namespace app::admin {

// The checked command, or reason "invalid" with "The <label> cannot be
// sent: <why>." (or "Choose a game type from 1 to 4.").
records::Result<core::rcon::RconCommand, records::AdminFailure> command_for_action(
    const records::ActionRequest& action);
// Each name through the map-name check (the first refusal ends it), then
// the whole rotation.
records::Result<std::vector<std::string>, records::AdminFailure> check_rotation_maps(
    const std::vector<std::string>& maps);

records::AdminFailure failure_from_rcon(const core::rcon::RconError& error);

records::AdminActionKind action_kind(const records::ActionRequest& action);
// Only an OpenMoHAA server takes a private message or a ban.
bool needs_openmohaa(const records::ActionRequest& action);

}  // namespace app::admin
