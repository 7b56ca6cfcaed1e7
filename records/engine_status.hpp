// The engine records the setup screens receive that hold only texts,
// numbers and the shared enumerations: the Reborn package on offer, the
// OpenMoHAA release on offer, the installed OpenMoHAA build and what an
// engine install did. Each is only ever written (compact JSON).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

// The one Reborn package the program installs for a folder.
struct RebornOffer {
  std::string version;
  std::string filename;
  std::uint64_t size = 0;
  std::string sha256;
  // Whether an install can be offered here: the host runs Reborn and the
  // build carries the package's facts.
  bool supported = false;
  // Whether the build carries the package's facts at all; without them
  // nothing is offered, but a Reborn already in the folder still runs.
  bool packaged = false;
};

// The offered release compared with the installed one.
enum class VersionRelation : std::uint8_t { Newer, Older, SameVersion, Incomparable };

struct InstalledAbsent {};
struct InstalledCurrent {};
struct InstalledKnownOther {
  ReleaseChannel channel;
  std::string version;
  VersionRelation relation = VersionRelation::Incomparable;
};
struct InstalledUnknown {};
using OpenMohaaInstalledBuild = std::variant<InstalledAbsent, InstalledCurrent, InstalledKnownOther, InstalledUnknown>;

enum class DeferReason : std::uint8_t { ClientRunning, ClientStateUnknown };

struct OutcomeInstalled {
  std::uint64_t files = 0;
};
struct OutcomeUpdated {
  std::uint64_t files = 0;
  std::uint64_t replaced = 0;
};
struct OutcomeDeferred {
  DeferReason reason = DeferReason::ClientStateUnknown;
};
using EngineInstallOutcome = std::variant<OutcomeInstalled, OutcomeUpdated, OutcomeDeferred>;

// The OpenMoHAA release on offer.
struct OpenMohaaRelease {
  std::uint64_t offer_id = 0;
  ReleaseChannel channel;
  std::string version;  // the tag as published
  bool prerelease = false;
  std::string asset_name;
  std::uint64_t size = 0;
  std::string digest;  // "sha256:" and 64 lower-case hexadecimal digits
};

constexpr auto json_shape(json::Of<RebornOffer>) {
  using json::field;
  return json::record<RebornOffer>("RebornOffer", field("version", &RebornOffer::version),
                                   field("filename", &RebornOffer::filename), field("size", &RebornOffer::size),
                                   field("sha256", &RebornOffer::sha256), field("supported", &RebornOffer::supported),
                                   field("packaged", &RebornOffer::packaged));
}

constexpr auto json_shape(json::Of<VersionRelation>) {
  return json::unit_enum<VersionRelation>("VersionRelation", json::name("newer", VersionRelation::Newer),
                                          json::name("older", VersionRelation::Older),
                                          json::name("same_version", VersionRelation::SameVersion),
                                          json::name("incomparable", VersionRelation::Incomparable));
}

constexpr auto json_shape(json::Of<OpenMohaaInstalledBuild>) {
  using json::field;
  return json::tagged_enum<OpenMohaaInstalledBuild>(
      "OpenMohaaInstalledBuild", "state", json::variant<InstalledAbsent>("absent", "Absent"),
      json::variant<InstalledCurrent>("current", "Current"),
      json::variant<InstalledKnownOther>("known_other", "KnownOther", field("channel", &InstalledKnownOther::channel),
                                         field("version", &InstalledKnownOther::version),
                                         field("relation", &InstalledKnownOther::relation)),
      json::variant<InstalledUnknown>("unknown", "Unknown"));
}

constexpr auto json_shape(json::Of<DeferReason>) {
  return json::unit_enum<DeferReason>("DeferReason", json::name("client_running", DeferReason::ClientRunning),
                                      json::name("client_state_unknown", DeferReason::ClientStateUnknown));
}

constexpr auto json_shape(json::Of<EngineInstallOutcome>) {
  using json::field;
  return json::tagged_enum<EngineInstallOutcome>(
      "EngineInstallOutcome", "outcome",
      json::variant<OutcomeInstalled>("installed", "Installed", field("files", &OutcomeInstalled::files)),
      json::variant<OutcomeUpdated>("updated", "Updated", field("files", &OutcomeUpdated::files),
                                    field("replaced", &OutcomeUpdated::replaced)),
      json::variant<OutcomeDeferred>("deferred", "Deferred", field("reason", &OutcomeDeferred::reason)));
}

constexpr auto json_shape(json::Of<OpenMohaaRelease>) {
  using json::field;
  return json::record<OpenMohaaRelease>(
      "OpenMohaaRelease", field("offer_id", &OpenMohaaRelease::offer_id), field("channel", &OpenMohaaRelease::channel),
      field("version", &OpenMohaaRelease::version), field("prerelease", &OpenMohaaRelease::prerelease),
      field("asset_name", &OpenMohaaRelease::asset_name), field("size", &OpenMohaaRelease::size),
      field("digest", &OpenMohaaRelease::digest));
}

}  // namespace records
