// The detect_install command: identify the folder the player named, or
// search the machine for the game (core/install/discovery.hpp) and take the
// first folder that identifies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/telemetry/service.hpp"
#include "host/profile.hpp"
#include "records/installation.hpp"
#include "records/result.hpp"

namespace app::installation {

// The first candidate that is a folder (links followed) and identifies;
// those behind it are not looked at, failures are dropped silently.
std::optional<records::Installation> find_first_installation(const std::vector<std::filesystem::path>& candidates);

// The automatic search's candidates for the machine the environment
// describes (HOME, WINEPREFIX, XDG_DATA_HOME). A prefix whose registry does
// not read adds no registry folder and logs a warning naming it.
std::vector<std::filesystem::path> detection_candidates(const host::EnvironmentLookup& env);

// A typed "~" or "~/..." with the home folder (HOME, when absolute) in
// place of the "~"; any other text as it is ("~name/..." included).
std::string expand_home(const std::string& typed, const host::EnvironmentLookup& env);

// The command: a named folder (not empty after trimming; used as given,
// but for a leading "~" as above) is identified and its failure is the rejection text; otherwise the
// search runs and finds an installation or none. Reports to telemetry: the
// playable games of what was found, or once per run that nothing was.
records::Result<std::optional<records::Installation>, std::string> detect_install(
    const std::optional<std::string>& selected_path, telemetry::Telemetry& telemetry,
    const host::EnvironmentLookup& env);

}  // namespace app::installation
