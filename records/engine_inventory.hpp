// What a game folder holds of each engine, as the setup screens receive it,
// and the result of the community patch's install.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

struct RebornAbsent {
  bool operator==(const RebornAbsent&) const = default;
};
struct RebornCurrent {
  bool operator==(const RebornCurrent&) const = default;
};
struct RebornKnownOther {
  std::string version;
  bool operator==(const RebornKnownOther&) const = default;
};
struct RebornUnknown {
  bool operator==(const RebornUnknown&) const = default;
};

// Which build of the community patch a folder holds.
using RebornBuild = std::variant<RebornAbsent, RebornCurrent, RebornKnownOther, RebornUnknown>;

struct EngineInventory {
  bool original_installed = false;
  bool openmohaa_installed = false;
  bool reborn_installed = false;  // reborn_build is not absent
  bool reborn_current = false;
  RebornBuild reborn_build;
  std::optional<EngineChoice> selected;

  bool operator==(const EngineInventory&) const = default;
};

// A game folder's engine state file when it could not be read: its path,
// why, where it was set aside (null while it stays) and why it stays or no
// record replaced it (null when the record was rebuilt).
struct DamagedState {
  std::string path;
  std::string problem;
  std::optional<std::string> set_aside;
  std::optional<std::string> failure;
};

struct RebornInstallResult {
  EngineChoice engine = EngineChoice::Reborn;
  EngineInventory inventory;
  std::optional<DamagedState> damaged_state;  // what the install did about the state file
};

constexpr auto json_shape(json::Of<DamagedState>) {
  using json::field;
  return json::record<DamagedState>(
      "DamagedState", field("path", &DamagedState::path), field("problem", &DamagedState::problem),
      field("set_aside", &DamagedState::set_aside), field("failure", &DamagedState::failure));
}

constexpr auto json_shape(json::Of<RebornBuild>) {
  return json::tagged_enum<RebornBuild>(
      "RebornBuild", "state", json::variant<RebornAbsent>("absent", "Absent"),
      json::variant<RebornCurrent>("current", "Current"),
      json::variant<RebornKnownOther>("known_other", "KnownOther", json::field("version", &RebornKnownOther::version)),
      json::variant<RebornUnknown>("unknown", "Unknown"));
}

constexpr auto json_shape(json::Of<EngineInventory>) {
  using json::field;
  return json::record<EngineInventory>(
      "EngineInventory", field("original_installed", &EngineInventory::original_installed),
      field("openmohaa_installed", &EngineInventory::openmohaa_installed),
      field("reborn_installed", &EngineInventory::reborn_installed),
      field("reborn_current", &EngineInventory::reborn_current), field("reborn_build", &EngineInventory::reborn_build),
      field("selected", &EngineInventory::selected));
}

constexpr auto json_shape(json::Of<RebornInstallResult>) {
  using json::field;
  return json::record<RebornInstallResult>("RebornInstallResult", field("engine", &RebornInstallResult::engine),
                                           field("inventory", &RebornInstallResult::inventory),
                                           field("damaged_state", &RebornInstallResult::damaged_state));
}

}  // namespace records
