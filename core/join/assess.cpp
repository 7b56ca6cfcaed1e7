/*
 * Measures a server's maps against the local index in two stages. A preflight first lists each map
 * as present, absent or differing in checksum, and the counts then decide the overall state. When
 * maps are lacking, the caller can take them from `wanted_maps`, resolve them and assess again
 * with the resulting pass; `assess_without_catalogue` does this with a pass in which nothing has a
 * source. Readiness of the running map is read from the finished preflight, so it must come last.
 */
#include "core/join/assess.hpp"

#include <set>
#include <utility>
#include <vector>

namespace core::join {

namespace {

using records::MapCompatibility;
using records::MapStatus;
using records::PreflightMap;
using records::PreflightVerdict;

// True for an empty pass as well, so the caller also compares the number of resolutions with a
// nonzero count.
bool all_without_source(const CatalogueResolutionPass& pass) {
  for (const auto& resolution : pass.resolutions)
    if (!std::holds_alternative<records::CatalogueOutcome::NoSource>(resolution.outcome.outcome)) return false;
  return true;
}

}  // namespace

std::vector<records::WantedMap> wanted_maps(const CompatibilityAssessment& assessment) {
  std::vector<records::WantedMap> wanted;
  if (!assessment.preflight) return wanted;
  for (const auto& map : assessment.preflight->maps) {
    if (std::holds_alternative<MapStatus::Present>(map.status.status)) continue;
    // A name that gives no key cannot be looked up and is left out, although the preflight counts
    // it as absent.
    if (auto key = mapindex::normalize_map_key(map.map)) wanted.push_back({map.map, std::move(*key)});
  }
  return wanted;
}

CatalogueResolutionPass without_catalogue(const std::vector<records::WantedMap>& wanted) {
  CatalogueResolutionPass pass;
  for (const auto& map : wanted)
    pass.resolutions.push_back(records::CatalogueResolution{map, 0, {records::CatalogueOutcome::NoSource{}}});
  return pass;
}

CompatibilityAssessment assess_without_catalogue(const records::Server& server, const mapindex::MapIndex& index) {
  auto first = assess_compatibility(server, index);
  const auto wanted = wanted_maps(first);
  // With nothing to resolve, a second assessment would give the same result.
  if (wanted.empty()) return first;
  const auto pass = without_catalogue(wanted);
  return assess_compatibility(server, index, &pass);
}

CurrentMapReadiness current_map_readiness(const Preflight& preflight, const std::optional<std::string>& current_map) {
  if (!current_map) return {CurrentMapReadiness::Unknown{}};
  const auto key = mapindex::normalize_map_key(*current_map);
  if (!key) return {CurrentMapReadiness::Unknown{}};
  for (const auto& map : preflight.maps) {
    // `key` holds a value here, so a preflight name without a key compares unequal and is passed
    // over.
    if (mapindex::normalize_map_key(map.map) != key) continue;
    if (std::holds_alternative<MapStatus::Present>(map.status.status)) return {CurrentMapReadiness::Playable{}};
    return {CurrentMapReadiness::Missing{}};
  }
  return {CurrentMapReadiness::Unknown{}};
}

CompatibilityAssessment assess_compatibility(const records::Server& server, const mapindex::MapIndex& index,
                                             const CatalogueResolutionPass* pass) {
  // A current map without a key counts as none.
  const std::optional<records::MapKey> current_key =
      server.current_map ? mapindex::normalize_map_key(*server.current_map) : std::nullopt;

  // The pointers refer to strings inside `server`. The rotation goes first, so a current map that
  // is also in it keeps the rotation's spelling and position.
  std::vector<const std::string*> wanted;
  wanted.reserve(server.rotation.size() + 1);
  for (const auto& name : server.rotation) wanted.push_back(&name);
  if (current_key) wanted.push_back(&*server.current_map);

  if (wanted.empty())
    return CompatibilityAssessment{{MapCompatibility::CantTell{}}, std::nullopt, {CurrentMapReadiness::Unknown{}}};

  // The server's checksum speaks of its current map only.
  const bool has_published = server.current_map.has_value() && server.map_checksum.has_value();
  // The 0 is only a filler: the value is used solely when `has_published` is true, so a published
  // checksum of 0 still counts.
  const std::int32_t published = server.map_checksum.value_or(0);

  Preflight preflight;
  std::uint64_t absent = 0;
  std::uint64_t mismatches = 0;
  std::set<records::MapKey> taken;
  for (const std::string* name : wanted) {
    const auto key = mapindex::normalize_map_key(*name);
    // Repeated maps are counted once, by key and not by spelling. Names without a key cannot be
    // compared, so each one stays and counts as absent.
    if (key && !taken.insert(*key).second) continue;

    const mapindex::MapRecord* record = key ? mapindex::lookup_map(index, *name) : nullptr;
    if (!record) {
      ++absent;
      preflight.maps.push_back(PreflightMap{*name, {MapStatus::Absent{}}});
      continue;
    }
    // The first provider stands for the map, which requires that a record in the index has at
    // least one.
    const std::int32_t local = record->providers.front().header.checksum;
    // Other rotation maps are present whatever their checksum; this flag also records in `Present`
    // whether the checksum was really compared.
    const bool applies = has_published && current_key && key == current_key;
    if (applies && published != local) {
      ++mismatches;
      preflight.maps.push_back(PreflightMap{*name, {MapStatus::ChecksumDiffers{local, published}}});
    } else {
      preflight.maps.push_back(PreflightMap{*name, {MapStatus::Present{local, applies}}});
    }
  }

  if (absent != 0 || mismatches != 0)
    preflight.verdict = {PreflightVerdict::ProblemsFound{absent, mismatches}};
  else
    preflight.verdict = {PreflightVerdict::Compatible{}};

  MapCompatibility state;
  const std::uint64_t count = absent + mismatches;
  // The order of the branches matters: without a rotation the state is `CantTell` even if the
  // current map is missing, though the preflight still lists that map.
  if (server.rotation.empty()) {
    state = {MapCompatibility::CantTell{}};
  } else if (count == 0) {
    state = {MapCompatibility::Compatible{}};
  } else if (!pass) {
    // No look-up has run, so the state gives the number of maps needed and no pass.
    state = {MapCompatibility::NeedsMaps{{count}, std::nullopt}};
  } else if (pass->non_results.empty() && pass->resolutions.size() == count && all_without_source(*pass)) {
    state = {MapCompatibility::NoSource{{count}}};
  } else {
    // `NoSource` above needs a pass that covers every problem map. With 3 problems and only 2
    // resolutions, the state stays `NeedsMaps` and carries the pass for its details.
    state = {MapCompatibility::NeedsMaps{{count}, *pass}};
  }

  // Must run before `preflight` is moved into the result on the next line.
  auto readiness = current_map_readiness(preflight, server.current_map);
  return CompatibilityAssessment{std::move(state), std::move(preflight), readiness};
}

}  // namespace core::join
