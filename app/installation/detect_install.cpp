/*
 * Finds the game either in the folder the player named or in the first search candidate that
 * identifies. A named folder is final: if it fails, the command ends with that error and does not
 * fall back to the search. Both ways meet in one optional installation, which decides what is
 * reported to telemetry before it is returned.
 */
#include "app/installation/detect_install.hpp"

#include <system_error>

#include "app/logs/event.hpp"
#include "core/install/discovery.hpp"
#include "core/install/identify.hpp"
#include "host/display_path.hpp"
#include "host/wine/prefix.hpp"

namespace app::installation {
namespace {

constexpr const char* target = "quillmar_app::installation";

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

std::optional<std::filesystem::path> home_of(const host::EnvironmentLookup& env) {
  auto home = env("HOME");
  // A relative HOME counts as missing, since it would otherwise be resolved against the current
  // directory.
  if (!home || home->empty() || !std::filesystem::path(*home).is_absolute()) return std::nullopt;
  return std::filesystem::path(*home);
}

}  // namespace

std::string expand_home(const std::string& typed, const host::EnvironmentLookup& env) {
  if (typed != "~" && typed.rfind("~/", 0) != 0) return typed;
  const auto home = home_of(env);
  if (!home) return typed;
  // Only the "~" is dropped: with HOME set to /home/player, "~/games" becomes "/home/player"
  // followed by "/games".
  return home->string() + typed.substr(1);
}

std::optional<records::Installation> find_first_installation(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // The error code overload keeps a candidate that cannot be examined from throwing; it is
    // passed over like one that is no folder.
    if (!std::filesystem::is_directory(candidate, ec)) continue;
    if (auto found = core::install::identify(candidate)) return std::move(*found);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> detection_candidates(const host::EnvironmentLookup& env) {
  return core::install::discovery_candidates(
      host::wine::find_prefixes(env), home_of(env),
      [](const std::filesystem::path& prefix, const core::install::RegistryError& error) {
        logs::warn(target, "could not read the registry for store installs",
                   {{"error", error.text()}, {"prefix", host::display_path(prefix)}});
      });
}

records::Result<std::optional<records::Installation>, std::string> detect_install(
    const std::optional<std::string>& selected_path, telemetry::Telemetry& telemetry,
    const host::EnvironmentLookup& env) {
  std::optional<records::Installation> found;
  // Text of nothing but white space counts as no selection and starts the search.
  if (selected_path && !blank(*selected_path)) {
    auto named = core::install::identify(std::filesystem::path(expand_home(*selected_path, env)));
    if (!named) {
      auto text = core::install::fmt_install_error(named.error());
      logs::info(target, "the named folder is not a game folder", {{"path", *selected_path}, {"error", text}});
      return records::Err{std::move(text)};
    }
    found = std::move(*named);
  } else {
    found = find_first_installation(detection_candidates(env));
  }
  if (found) {
    telemetry::report_game_installs(telemetry, found->playable);
  } else {
    telemetry::capture_once(telemetry, telemetry::Gate::GameInstallNotFound,
                            records::TelemetryEvent{records::telemetry_event::GameInstallNotFound{}});
  }
  // Finding nothing is a success with an empty value; only a named folder can produce an error
  // here.
  return found;
}

}  // namespace app::installation
