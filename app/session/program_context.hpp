// The facts this program resolves sessions against: the host profile of the
// machine it runs on (with the build's Windows program runner, when one is
// set) and the Reborn package facts pinned in the build or the run's
// settings, with the process list its running-game checks read.
#pragma once

#include <memory>
#include <optional>

#include "app/main/build_settings.hpp"
#include "app/main/context_value.hpp"
#include "app/session/session.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "host/process_list.hpp"
#include "host/profile.hpp"

namespace app::session {

host::HostProfile program_profile();

struct ProgramContext {
  host::HostProfile profile = program_profile();
  core::platform::reborn::RebornPackages reborn;
  // The process whose descendants alone the running-game checks see (the
  // setting processes.within); none: every process of the machine.
  std::optional<unsigned long> processes_within;

  // With the pins compiled into the build.
  ProgramContext();
  // With the pins of the run's settings (hosts.reborn and reborn.*); a size
  // that is not a decimal count reads as none, so the pins refuse.
  explicit ProgramContext(const main::BuildSettings& settings);
  SessionContext context() const { return {profile, reborn}; }
  std::shared_ptr<host::ProcessList> processes() const;
};

// The context of the run's settings; a body that takes a ProgramContext has
// this one made for its call.
ProgramContext program_context(const main::BuildSettings& settings);

}  // namespace app::session

template <>
struct app::main::ContextValue<app::session::ProgramContext> {
  static constexpr auto make = &app::session::program_context;
};
