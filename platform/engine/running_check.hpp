// Whether the game is running, read from the system's process list.
//
// Program names are compared as whole names without regard to ASCII letter
// case, against the names the host profile gives. None of the checks fails:
// a process list that cannot be read is the third, cannot-tell answer, and
// each caller decides what that means.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process_list.hpp"
#include "host/profile.hpp"

namespace platform::engine {

// The verdict taken before the game's programs are changed.
struct RunningPrograms {
  enum class Verdict { Clear, Running, Failed };
  Verdict verdict = Verdict::Failed;
  // Running: the matching names in their own letter case, in order of first
  // appearance, without duplicates (compared without regard to case).
  std::vector<std::string> names;

  bool operator==(const RunningPrograms&) const = default;
};

// Are any of the original game's programs running?
RunningPrograms running_game_programs(host::ProcessList& processes, const host::HostProfile& profile);

enum class OpenMohaaProcess { Game, DedicatedServer, Launcher };
// "game", "dedicated_server", "launcher".
std::string_view wire_name(OpenMohaaProcess kind);

// Which kinds of the open-source engine's programs run, each once, in the
// order first seen; none when the list could not be read.
std::optional<std::vector<OpenMohaaProcess>> openmohaa_activity(host::ProcessList& processes,
                                                                const host::HostProfile& profile);

// How the open-source engine's commands report the activity.
enum class ActivityState { Running, ConfirmedStopped, Unknown };
// "running", "confirmed_stopped", "unknown".
std::string_view wire_name(ActivityState state);

struct OpenMohaaActivity {
  ActivityState state = ActivityState::Unknown;
  std::vector<OpenMohaaProcess> running;  // empty when unknown
};

OpenMohaaActivity activity_from(const std::optional<std::vector<OpenMohaaProcess>>& kinds);

// Is any game client (either engine) running? None when the list could not
// be read. The dedicated server is not a client.
std::optional<bool> game_client_running_check(host::ProcessList& processes, const host::HostProfile& profile);

}  // namespace platform::engine
