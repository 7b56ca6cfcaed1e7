// The seven shared enumerations: the game and the engine of an installation
// and a session, the OpenMoHAA release channel, the catalogue's entry kind,
// sort order and map mode, and the place where a join started.
//
// Each is a small class over a plain enumeration, so that a value switches
// and compares like the enumeration itself and also carries its constants
// (`TargetGame::all`) and texts. The code of a variant is its position in
// declaration order. The JSON form (the wire name as a string; on reading,
// also the one-key object {"name": null}) comes from the shapes below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json/record.hpp"

namespace records {

struct TargetGame {
  enum Variant : std::uint8_t { AlliedAssault, Spearhead, Breakthrough };
  Variant value = AlliedAssault;

  constexpr TargetGame() = default;
  constexpr TargetGame(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<TargetGame, 3> all;
  std::string_view wire_name() const;
  // The name shown to the player ("Allied Assault").
  std::string_view label() const;
};

struct EngineChoice {
  enum Variant : std::uint8_t { Original, Openmohaa, Reborn };
  Variant value = Original;

  constexpr EngineChoice() = default;
  constexpr EngineChoice(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<EngineChoice, 3> all;
  std::string_view wire_name() const;
  // The name shown to the player ("Original game").
  std::string_view label() const;
};

// Reads also "dev" as Preview; writes "stable" or "preview" only.
struct ReleaseChannel {
  enum Variant : std::uint8_t { Stable, Preview };
  Variant value = Stable;

  constexpr ReleaseChannel() = default;
  constexpr ReleaseChannel(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<ReleaseChannel, 2> all;
  std::string_view wire_name() const;
};

struct CatalogueKind {
  enum Variant : std::uint8_t { Map, Mod };
  Variant value = Map;

  constexpr CatalogueKind() = default;
  constexpr CatalogueKind(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<CatalogueKind, 2> all;
  std::string_view wire_name() const;
};

// Read from the page, never written; its log name is "Popular" etc.
struct CatalogueSort {
  enum Variant : std::uint8_t { Popular, Newest, Name };
  Variant value = Popular;

  constexpr CatalogueSort() = default;
  constexpr CatalogueSort(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<CatalogueSort, 3> all;
  std::string_view wire_name() const;
  std::string_view log_name() const;
};

// Read from the page, never written; its log name is "Deathmatch" etc.
struct MapMode {
  enum Variant : std::uint8_t { Deathmatch, Objective, Liberation };
  Variant value = Deathmatch;

  constexpr MapMode() = default;
  constexpr MapMode(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<MapMode, 3> all;
  std::string_view wire_name() const;
  std::string_view log_name() const;
};

// How an optional map mode shows in the log: "None" or "Some(Objective)".
std::string log_text(const std::optional<MapMode>& mode);

struct JoinSource {
  enum Variant : std::uint8_t { ServerList, Favorites, Watching, History, Alert, MapsAndMods };
  Variant value = ServerList;

  constexpr JoinSource() = default;
  constexpr JoinSource(Variant v) : value(v) {}
  constexpr operator Variant() const { return value; }

  static const std::array<JoinSource, 6> all;
  std::string_view wire_name() const;
};

inline constexpr std::array<TargetGame, 3> TargetGame::all{TargetGame::AlliedAssault, TargetGame::Spearhead,
                                                           TargetGame::Breakthrough};
inline constexpr std::array<EngineChoice, 3> EngineChoice::all{EngineChoice::Original, EngineChoice::Openmohaa,
                                                               EngineChoice::Reborn};
inline constexpr std::array<ReleaseChannel, 2> ReleaseChannel::all{ReleaseChannel::Stable, ReleaseChannel::Preview};
inline constexpr std::array<CatalogueKind, 2> CatalogueKind::all{CatalogueKind::Map, CatalogueKind::Mod};
inline constexpr std::array<CatalogueSort, 3> CatalogueSort::all{CatalogueSort::Popular, CatalogueSort::Newest,
                                                                 CatalogueSort::Name};
inline constexpr std::array<MapMode, 3> MapMode::all{MapMode::Deathmatch, MapMode::Objective, MapMode::Liberation};
inline constexpr std::array<JoinSource, 6> JoinSource::all{JoinSource::ServerList, JoinSource::Favorites,
                                                           JoinSource::Watching,   JoinSource::History,
                                                           JoinSource::Alert,      JoinSource::MapsAndMods};

constexpr auto json_shape(json::Of<TargetGame>) {
  return json::unit_enum<TargetGame>("TargetGame", json::name("allied_assault", TargetGame::AlliedAssault),
                                     json::name("spearhead", TargetGame::Spearhead),
                                     json::name("breakthrough", TargetGame::Breakthrough));
}

constexpr auto json_shape(json::Of<EngineChoice>) {
  return json::unit_enum<EngineChoice>("EngineChoice", json::name("original", EngineChoice::Original),
                                       json::name("openmohaa", EngineChoice::Openmohaa),
                                       json::name("reborn", EngineChoice::Reborn));
}

constexpr auto json_shape(json::Of<ReleaseChannel>) {
  return json::unit_enum<ReleaseChannel>("ReleaseChannel", json::name("stable", ReleaseChannel::Stable),
                                         json::alias("dev", ReleaseChannel::Preview),
                                         json::name("preview", ReleaseChannel::Preview));
}

constexpr auto json_shape(json::Of<CatalogueKind>) {
  return json::unit_enum<CatalogueKind>("CatalogueKind", json::name("map", CatalogueKind::Map),
                                        json::name("mod", CatalogueKind::Mod));
}

constexpr auto json_shape(json::Of<CatalogueSort>) {
  return json::unit_enum<CatalogueSort>("CatalogueSort", json::name("popular", CatalogueSort::Popular),
                                        json::name("newest", CatalogueSort::Newest),
                                        json::name("name", CatalogueSort::Name));
}

constexpr auto json_shape(json::Of<MapMode>) {
  return json::unit_enum<MapMode>("MapMode", json::name("deathmatch", MapMode::Deathmatch),
                                  json::name("objective", MapMode::Objective),
                                  json::name("liberation", MapMode::Liberation));
}

constexpr auto json_shape(json::Of<JoinSource>) {
  return json::unit_enum<JoinSource>(
      "JoinSource", json::name("server_list", JoinSource::ServerList), json::name("favorites", JoinSource::Favorites),
      json::name("watching", JoinSource::Watching), json::name("history", JoinSource::History),
      json::name("alert", JoinSource::Alert), json::name("maps_and_mods", JoinSource::MapsAndMods));
}

}  // namespace records

namespace records {

// An engine named in the one-key object form: the name, then its value
// (absent or null).
inline Result<EngineChoice> match_engine_choice_name(std::string_view name, const json::Value* value) {
  return json::from_name_and_value<EngineChoice>(name, value);
}

// A join source by its wire name.
inline Result<JoinSource> join_source_identifier(std::string_view name) {
  return json::from_wire_name<JoinSource>(name);
}

}  // namespace records
