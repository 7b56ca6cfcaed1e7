// The JSON forms of the engine situation of a game folder as the setup
// screens receive it: the host's capabilities, the engine overview, the
// OpenMoHAA status and install result. Written compact, never read back.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/profile.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/running_check.hpp"
#include "records/engine_inventory.hpp"
#include "records/engine_status.hpp"
#include "records/json/record.hpp"

// The host's enumerations travel by their wire names.
namespace records::json {

// Reads a host enumeration by building its list of wire names in the same order as `all`, so the
// index of the matching name is also the index of its value. A name outside the list fails the
// read and leaves `out` as it was.
template <class E, std::size_t N>
bool read_host_enum(Cursor& c, E& out, const std::array<E, N>& all, std::string_view (*wire)(E)) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = wire(all[i]);
  int index = -1;
  if (!read_unit_name(c, names, index)) return false;
  out = all[static_cast<std::size_t>(index)];
  return true;
}

// Reading goes through the table and writing goes straight to the wire-name function. A new
// platform must therefore be added to `all`, with its size raised, before its name can be read.
// The order within the table does not matter.
template <>
struct Codec<host::EnginePlatform> {
  static constexpr std::array<host::EnginePlatform, 4> all{host::EnginePlatform::Windows, host::EnginePlatform::Macos,
                                                           host::EnginePlatform::Unsupported,
                                                           host::EnginePlatform::Linux};
  static bool read(Cursor& c, host::EnginePlatform& out) {
    return read_host_enum(c, out, all, &host::platform_wire_name);
  }
  static void write(Writer& w, host::EnginePlatform v) { w.string(host::platform_wire_name(v)); }
};

// Works as the platform codec does, with nine targets; each needs its own entry in `all` to be
// readable.
template <>
struct Codec<host::ReleaseTarget> {
  static constexpr std::array<host::ReleaseTarget, 9> all{
      host::ReleaseTarget::LinuxAmd64, host::ReleaseTarget::LinuxArm64, host::ReleaseTarget::LinuxArmhf,
      host::ReleaseTarget::LinuxI686,  host::ReleaseTarget::MacosArm64, host::ReleaseTarget::MacosX64,
      host::ReleaseTarget::WindowsX64, host::ReleaseTarget::WindowsX86, host::ReleaseTarget::WindowsArm64};
  static bool read(Cursor& c, host::ReleaseTarget& out) {
    return read_host_enum(c, out, all, &host::release_target_wire_name);
  }
  static void write(Writer& w, host::ReleaseTarget v) { w.string(host::release_target_wire_name(v)); }
};

}  // namespace records::json

namespace platform::engine {

// The shapes stand in the namespace of their types, where argument-dependent lookup through
// `Of<...>` can find them. The quoted names are what the setup screens receive, so renaming a C++
// member need not change them, while changing a string does.
constexpr auto json_shape(records::json::Of<EngineCapabilities>) {
  using records::json::field;
  return records::json::record<EngineCapabilities>("EngineCapabilities",
                                                   field("platform", &EngineCapabilities::platform),
                                                   field("engines", &EngineCapabilities::engines));
}

// These strings repeat the ones wire_name(ActivityState) gives and must be kept in step with them
// by hand.
constexpr auto json_shape(records::json::Of<ActivityState>) {
  namespace json = records::json;
  return json::unit_enum<ActivityState>(
      "ActivityState", json::name("confirmed_stopped", ActivityState::ConfirmedStopped),
      json::name("running", ActivityState::Running), json::name("unknown", ActivityState::Unknown));
}

// The shape is named "OpenMohaaProgram" although the C++ type is OpenMohaaProcess. Its three
// strings are the same as those of wire_name(OpenMohaaProcess).
constexpr auto json_shape(records::json::Of<OpenMohaaProcess>) {
  namespace json = records::json;
  return json::unit_enum<OpenMohaaProcess>("OpenMohaaProgram", json::name("game", OpenMohaaProcess::Game),
                                           json::name("dedicated_server", OpenMohaaProcess::DedicatedServer),
                                           json::name("launcher", OpenMohaaProcess::Launcher));
}

// An empty `running` list does not by itself mean that nothing runs, since it is also empty when
// the process list could not be read. `state` tells "confirmed_stopped" from "unknown".
constexpr auto json_shape(records::json::Of<OpenMohaaActivity>) {
  using records::json::field;
  return records::json::record<OpenMohaaActivity>("OpenMohaaActivity", field("state", &OpenMohaaActivity::state),
                                                  field("running", &OpenMohaaActivity::running));
}

// The engine situation of one game folder.
// An engine the host does not run, and why ("The original game needs Wine, which
// Quillmar did not find").
struct UnavailableEngine {
  // An engine listed here must be absent from the capabilities' `engines`.
  EngineChoice engine;
  std::string reason;
};

constexpr auto json_shape(records::json::Of<UnavailableEngine>) {
  using records::json::field;
  return records::json::record<UnavailableEngine>("UnavailableEngine", field("engine", &UnavailableEngine::engine),
                                                  field("reason", &UnavailableEngine::reason));
}

// Gathers what the setup screens show for one folder. Whoever fills it keeps two rules that the
// type does not enforce: an engine is in either `capabilities.engines` or `unavailable`, and
// exactly one of `resolved` and `selection_error` is set. A folder whose engine cannot be settled
// thus has no `resolved` and carries the reason as text.
struct EngineOverview {
  EngineCapabilities capabilities;
  records::EngineInventory inventory;
  std::optional<EngineChoice> resolved;
  std::optional<std::string> selection_error;  // set exactly when resolved is none
  records::RebornOffer reborn;
  // The engines outside `capabilities.engines`, in the order they would be
  // offered, so that the setup screens can say why each is missing.
  std::vector<UnavailableEngine> unavailable;
  // The data folders that hold none of the game's packages (no "pak*.pk3").
  std::vector<std::string> missing_packages;
  // The state file that could not be read, and what was done about it.
  std::optional<records::DamagedState> damaged_state;
};

// A member added to EngineOverview reaches the screens only once it has a field here.
constexpr auto json_shape(records::json::Of<EngineOverview>) {
  using records::json::field;
  return records::json::record<EngineOverview>(
      "EngineOverview", field("capabilities", &EngineOverview::capabilities),
      field("inventory", &EngineOverview::inventory), field("resolved", &EngineOverview::resolved),
      field("selection_error", &EngineOverview::selection_error), field("reborn", &EngineOverview::reborn),
      field("unavailable", &EngineOverview::unavailable), field("missing_packages", &EngineOverview::missing_packages),
      field("damaged_state", &EngineOverview::damaged_state));
}

// The status on a host that has a release target. It joins the build found in the game folder, the
// running programs and the release, so that one answer holds all a screen needs to compare them.
struct StatusAvailable {
  // The default is an ordinary target and not a sign for "unknown", so the code that fills this
  // must set it.
  host::ReleaseTarget target = host::ReleaseTarget::WindowsX64;
  records::OpenMohaaInstalledBuild installed_build;
  OpenMohaaActivity activity;
  records::OpenMohaaRelease package;
};
// The host is described in plain text, since ReleaseTarget has no value for a system without a
// build.
struct StatusUnsupported {
  std::string os;
  std::string architecture;
};
using OpenMohaaStatus = std::variant<StatusAvailable, StatusUnsupported>;

// The "availability" tag tells the reader which fields to expect: "available" goes with the
// target, build, activity and package, "unsupported" with the system and architecture only. A new
// alternative of the variant needs its own entry here.
constexpr auto json_shape(records::json::Of<OpenMohaaStatus>) {
  namespace json = records::json;
  using json::field;
  return json::tagged_enum<OpenMohaaStatus>(
      "OpenMohaaStatus", "availability",
      json::variant<StatusAvailable>("available", "Available", field("target", &StatusAvailable::target),
                                     field("installed_build", &StatusAvailable::installed_build),
                                     field("activity", &StatusAvailable::activity),
                                     field("package", &StatusAvailable::package)),
      json::variant<StatusUnsupported>("unsupported", "Unsupported", field("os", &StatusUnsupported::os),
                                       field("architecture", &StatusUnsupported::architecture)));
}

// The answer to an install. `activity` and `installed_build` have the same types as in
// StatusAvailable, so a screen can show them in the same way.
struct OpenMohaaInstallResult {
  records::OpenMohaaRelease package;
  records::EngineInstallOutcome outcome;
  OpenMohaaActivity activity;
  records::OpenMohaaInstalledBuild installed_build;
};

// The field names "package", "activity" and "installed_build" match those of the available status;
// a change to one of them should be made in both shapes.
constexpr auto json_shape(records::json::Of<OpenMohaaInstallResult>) {
  using records::json::field;
  return records::json::record<OpenMohaaInstallResult>(
      "OpenMohaaInstallResult", field("package", &OpenMohaaInstallResult::package),
      field("outcome", &OpenMohaaInstallResult::outcome), field("activity", &OpenMohaaInstallResult::activity),
      field("installed_build", &OpenMohaaInstallResult::installed_build));
}

}  // namespace platform::engine
