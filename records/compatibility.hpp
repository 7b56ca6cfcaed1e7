// The compatibility assessment records: a server's published maps measured
// against the game folder's map index. Written only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/catalogue_resolution.hpp"
#include "records/json/record.hpp"

namespace records {

// A count of maps (absent plus differing); written as the bare number.
struct MapsNeeded {
  std::uint64_t count = 0;

  // The defaulted three-way comparison also brings a defaulted ==, which the equality of NeedsMaps
  // and NoSource below relies on.
  friend auto operator<=>(const MapsNeeded&, const MapsNeeded&) = default;
};

}  // namespace records

namespace records::json {

// Hands the count to the plain unsigned integer form, so MapsNeeded{2} is 2 in JSON, while
// debug_text logs it as MapsNeeded(2).
template <>
struct Codec<MapsNeeded> {
  static bool read(Cursor& c, MapsNeeded& out) { return Codec<std::uint64_t>::read(c, out.count); }
  static void write(Writer& w, const MapsNeeded& v) { w.unsigned_integer(v.count); }
};

}  // namespace records::json

namespace records {

// The overall verdict (tag "state").
struct MapCompatibility {
  struct Compatible {
    friend bool operator==(const Compatible&, const Compatible&) = default;
  };
  struct NeedsMaps {
    MapsNeeded count;
    // No list and a list with nothing in it are different values: the first is logged as None, the
    // second as Some around an empty pass, and they compare unequal.
    std::optional<CatalogueResolutionPass> shopping_list;  // null in server-list rows
    friend bool operator==(const NeedsMaps&, const NeedsMaps&) = default;
  };
  // Shares its tag text with CatalogueOutcome::NoSource, but stands under the key "state" and
  // carries a count; the catalogue's stands under "outcome" and has no fields.
  struct NoSource {
    MapsNeeded count;
    friend bool operator==(const NoSource&, const NoSource&) = default;
  };
  struct CantTell {
    friend bool operator==(const CantTell&, const CantTell&) = default;
  };
  // The first alternative is the default, so a verdict nobody assigned looks like Compatible, not
  // CantTell.
  std::variant<Compatible, NeedsMaps, NoSource, CantTell> state;

  friend bool operator==(const MapCompatibility&, const MapCompatibility&) = default;
};

// The summary of the per-map check (tag "verdict").
struct PreflightVerdict {
  struct Compatible {
    friend bool operator==(const Compatible&, const Compatible&) = default;
  };
  // Keeps apart the two figures that MapsNeeded adds up: 3 absent and 1 mismatch here make a count
  // of 4 there.
  struct ProblemsFound {
    std::uint64_t absent = 0;
    std::uint64_t checksum_mismatches = 0;
    friend bool operator==(const ProblemsFound&, const ProblemsFound&) = default;
  };
  std::variant<Compatible, ProblemsFound> verdict;

  friend bool operator==(const PreflightVerdict&, const PreflightVerdict&) = default;
};

// What the game folder has of one map (tag "status").
struct MapStatus {
  // No member initializers here: the variant's default construction needs
  // its first alternative complete inside this class. `Present{}` zeroes it.
  struct Present {
    // A plain `Present p;` leaves both fields indeterminate. The variant value-initialises its
    // first alternative, so a default MapStatus is Present with checksum 0 and checksum_checked
    // false.
    std::int32_t checksum;
    // False means that no comparison backs this entry; a comparison that came out unequal is
    // ChecksumDiffers instead.
    bool checksum_checked;  // compared with the server's checksum, and equal
    friend bool operator==(const Present&, const Present&) = default;
  };
  struct ChecksumDiffers {
    // Both checksums are signed 32-bit values, so the bit pattern 0xFFFFFFFF appears as -1.
    std::int32_t local = 0;
    std::int32_t server = 0;
    friend bool operator==(const ChecksumDiffers&, const ChecksumDiffers&) = default;
  };
  struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
  };
  std::variant<Present, ChecksumDiffers, Absent> status;

  friend bool operator==(const MapStatus&, const MapStatus&) = default;
};

struct PreflightMap {
  std::string map;  // as the server published it
  MapStatus status;

  friend bool operator==(const PreflightMap&, const PreflightMap&) = default;
};

// Nothing here derives the verdict from the rows, so whoever fills a Preflight has to keep them in
// step: two Absent rows and one ChecksumDiffers row go with absent 2 and checksum_mismatches 1.
struct Preflight {
  PreflightVerdict verdict;
  std::vector<PreflightMap> maps;

  friend bool operator==(const Preflight&, const Preflight&) = default;
};

// Whether the map the server runs now is on disk (tag "readiness").
struct CurrentMapReadiness {
  struct Playable {
    friend bool operator==(const Playable&, const Playable&) = default;
  };
  struct Missing {
    friend bool operator==(const Missing&, const Missing&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  // Defaults to Playable, so a result of Unknown has to be assigned explicitly.
  std::variant<Playable, Missing, Unknown> readiness;

  friend bool operator==(const CurrentMapReadiness&, const CurrentMapReadiness&) = default;
};

struct CompatibilityAssessment {
  MapCompatibility state;
  // Test the optional before reading a verdict: a default Preflight has no rows and says
  // Compatible, which is not the same as no check.
  std::optional<Preflight> preflight;  // none exactly when no rotation and no usable current map
  CurrentMapReadiness current_map;

  friend bool operator==(const CompatibilityAssessment&, const CompatibilityAssessment&) = default;
};

// The log text of the overall verdict: "NeedsMaps { count: MapsNeeded(2),
// shopping_list: None }", "Compatible", ...
std::string debug_text(const MapCompatibility& state);

// ------------------------------------------------------------ JSON forms

constexpr auto json_shape(json::Of<decltype(MapCompatibility::state)>) {
  using json::field;
  using M = MapCompatibility;
  // The shape belongs to the inner variant, and the wrapper struct reaches it through its Codec
  // below. The alternative's fields follow the tag in one object, as in
  // {"state":"needs_maps","count":2,"shopping_list":null}.
  return json::tagged_enum<decltype(M::state)>(
      "MapCompatibility", "state", json::variant<M::Compatible>("compatible", "Compatible"),
      json::variant<M::NeedsMaps>("needs_maps", "NeedsMaps", field("count", &M::NeedsMaps::count),
                                  field("shopping_list", &M::NeedsMaps::shopping_list)),
      json::variant<M::NoSource>("no_source", "NoSource", field("count", &M::NoSource::count)),
      json::variant<M::CantTell>("cant_tell", "CantTell"));
}

constexpr auto json_shape(json::Of<decltype(PreflightVerdict::verdict)>) {
  using json::field;
  using V = PreflightVerdict;
  // With two maps absent and one differing this gives
  // {"verdict":"problems_found","absent":2,"checksum_mismatches":1}; Compatible has the tag alone.
  return json::tagged_enum<decltype(V::verdict)>(
      "PreflightVerdict", "verdict", json::variant<V::Compatible>("compatible", "Compatible"),
      json::variant<V::ProblemsFound>("problems_found", "ProblemsFound", field("absent", &V::ProblemsFound::absent),
                                      field("checksum_mismatches", &V::ProblemsFound::checksum_mismatches)));
}

constexpr auto json_shape(json::Of<decltype(MapStatus::status)>) {
  using json::field;
  using S = MapStatus;
  return json::tagged_enum<decltype(S::status)>(
      "MapStatus", "status",
      json::variant<S::Present>("present", "Present", field("checksum", &S::Present::checksum),
                                field("checksum_checked", &S::Present::checksum_checked)),
      json::variant<S::ChecksumDiffers>("checksum_differs", "ChecksumDiffers",
                                        field("local", &S::ChecksumDiffers::local),
                                        field("server", &S::ChecksumDiffers::server)),
      json::variant<S::Absent>("absent", "Absent"));
}

constexpr auto json_shape(json::Of<decltype(CurrentMapReadiness::readiness)>) {
  using R = CurrentMapReadiness;
  // No alternative has fields, yet each is still an object holding its tag, such as
  // {"readiness":"missing"}, not a bare string.
  return json::tagged_enum<decltype(R::readiness)>(
      "CurrentMapReadiness", "readiness", json::variant<R::Playable>("playable", "Playable"),
      json::variant<R::Missing>("missing", "Missing"), json::variant<R::Unknown>("unknown", "Unknown"));
}

}  // namespace records

namespace records::json {

// The wrapper structs have no json_shape of their own. A specialisation must be declared before
// anything instantiates Codec for its type, so these four stand ahead of the records that hold the
// wrappers as fields.
template <>
struct Codec<MapCompatibility> : TaggedWrapperCodec<MapCompatibility, &MapCompatibility::state> {};
template <>
struct Codec<PreflightVerdict> : TaggedWrapperCodec<PreflightVerdict, &PreflightVerdict::verdict> {};
template <>
struct Codec<MapStatus> : TaggedWrapperCodec<MapStatus, &MapStatus::status> {};
template <>
struct Codec<CurrentMapReadiness> : TaggedWrapperCodec<CurrentMapReadiness, &CurrentMapReadiness::readiness> {};

}  // namespace records::json

namespace records {

// The status stays an object of its own inside the row, giving
// {"map":"a","status":{"status":"absent"}}; CatalogueResolution, by contrast, merges its outcome's
// keys into its own object.
constexpr auto json_shape(json::Of<PreflightMap>) {
  using json::field;
  return json::record<PreflightMap>("PreflightMap", field("map", &PreflightMap::map),
                                    field("status", &PreflightMap::status));
}

constexpr auto json_shape(json::Of<Preflight>) {
  using json::field;
  // The key "verdict" occurs at two levels, once for the field and once for the tag:
  // {"verdict":{"verdict":"compatible"},"maps":[]}.
  return json::record<Preflight>("Preflight", field("verdict", &Preflight::verdict), field("maps", &Preflight::maps));
}

constexpr auto json_shape(json::Of<CompatibilityAssessment>) {
  using json::field;
  using A = CompatibilityAssessment;
  // "state" is doubled in the same way, so a reader of the JSON finds the overall tag at
  // state.state and the current map's at current_map.readiness.
  return json::record<A>("CompatibilityAssessment", field("state", &A::state), field("preflight", &A::preflight),
                         field("current_map", &A::current_map));
}

}  // namespace records
