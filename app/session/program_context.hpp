// The facts this program resolves sessions against: the host profile of the
// machine it runs on (with the build's Windows program runner, when one is
// set) and the Reborn package facts pinned in the build.
#pragma once

#include "app/session/session.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "host/profile.hpp"

namespace app::session {

host::HostProfile program_profile();

struct ProgramContext {
  host::HostProfile profile = program_profile();
  core::platform::reborn::RebornPackages reborn;

  ProgramContext();
  SessionContext context() const { return {profile, reborn}; }
};

}  // namespace app::session
