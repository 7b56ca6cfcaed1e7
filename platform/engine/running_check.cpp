/*
 * Tells from the names of the host's running programs which of the profile's known programs are
 * active. Each query takes a fresh list and compares it with the profile's names, for the game's
 * programs, the OpenMohaa kinds or the game client alone. A list that could not be had stays
 * distinct from one without a match, so that not knowing is never reported as stopped.
 */
#include "platform/engine/running_check.hpp"

#include <algorithm>

#include "host/folder_names.hpp"

namespace platform::engine {

namespace {

// The whole name must match, with ASCII case ignored: "MOHAA.exe" matches "mohaa.exe".
bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& known) { return host::ascii_iequals(known, name); });
}

}  // namespace

RunningPrograms running_game_programs(host::ProcessList& processes, const host::HostProfile& profile) {
  auto names = processes.program_names();
  if (!names) return RunningPrograms{RunningPrograms::Verdict::Failed, {}};
  RunningPrograms result{RunningPrograms::Verdict::Clear, {}};
  for (const auto& name : *names) {
    // Two processes whose names differ only in case are reported once, in the spelling met first.
    if (!listed(profile.game_program_processes, name) || listed(result.names, name)) continue;
    result.names.push_back(name);
  }
  if (!result.names.empty()) result.verdict = RunningPrograms::Verdict::Running;
  return result;
}

std::string_view wire_name(OpenMohaaProcess kind) {
  switch (kind) {
    case OpenMohaaProcess::Game: return "game";
    case OpenMohaaProcess::DedicatedServer: return "dedicated_server";
    case OpenMohaaProcess::Launcher: return "launcher";
  }
  // Reached only by a value outside the enumerators.
  return "game";
}

std::optional<std::vector<OpenMohaaProcess>> openmohaa_activity(host::ProcessList& processes,
                                                                const host::HostProfile& profile) {
  auto names = processes.program_names();
  if (!names) return std::nullopt;
  const auto& known = profile.openmohaa_processes;
  std::vector<OpenMohaaProcess> kinds;
  for (const auto& name : *names) {
    std::optional<OpenMohaaProcess> kind;
    // The order decides for a name listed under several kinds: game comes before dedicated server,
    // and that before launcher.
    if (listed(known.game, name)) {
      kind = OpenMohaaProcess::Game;
    } else if (listed(known.dedicated_server, name)) {
      kind = OpenMohaaProcess::DedicatedServer;
    } else if (listed(known.launcher, name)) {
      kind = OpenMohaaProcess::Launcher;
    }
    // Each kind is kept once, in the order first met, so two servers and a game give two entries.
    if (kind && std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) kinds.push_back(*kind);
  }
  return kinds;
}

std::string_view wire_name(ActivityState state) {
  switch (state) {
    case ActivityState::Running: return "running";
    case ActivityState::ConfirmedStopped: return "confirmed_stopped";
    case ActivityState::Unknown: return "unknown";
  }
  return "unknown";
}

// An empty list confirms a stop only because the processes were read; no list at all gives
// Unknown.
OpenMohaaActivity activity_from(const std::optional<std::vector<OpenMohaaProcess>>& kinds) {
  if (!kinds) return {ActivityState::Unknown, {}};
  if (kinds->empty()) return {ActivityState::ConfirmedStopped, {}};
  return {ActivityState::Running, *kinds};
}

// False means the list was read and held no client; none means it could not be read, so callers
// must test for a value first.
std::optional<bool> game_client_running_check(host::ProcessList& processes, const host::HostProfile& profile) {
  auto names = processes.program_names();
  if (!names) return std::nullopt;
  return std::any_of(names->begin(), names->end(),
                     [&](const std::string& name) { return listed(profile.game_client_processes, name); });
}

}  // namespace platform::engine
