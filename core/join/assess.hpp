// The compatibility assessment: one server's rotation, current map and
// published checksum measured against the game folder's map index. A pure
// computation that never fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/mapindex/map_index.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/compatibility.hpp"
#include "records/server.hpp"

namespace core::join {

using records::CatalogueResolutionPass;
using records::CompatibilityAssessment;
using records::CurrentMapReadiness;
using records::Preflight;

// The server's maps against the index; `pass` is the catalogue look-up of
// the missing maps when one has run.
CompatibilityAssessment assess_compatibility(const records::Server& server, const mapindex::MapIndex& index,
                                             const CatalogueResolutionPass* pass = nullptr);

// The maps a catalogue would be asked for: those of the preflight whose
// checksum differs or which are absent, with a map key, in preflight order.
std::vector<records::WantedMap> wanted_maps(const CompatibilityAssessment& assessment);

// The pass of a build that has no catalogue: no request is made, and every
// wanted map has no source.
CatalogueResolutionPass without_catalogue(const std::vector<records::WantedMap>& wanted);

// The assessment of a build without a catalogue: the missing maps are
// measured as having no source, so nothing promises to download them.
CompatibilityAssessment assess_without_catalogue(const records::Server& server, const mapindex::MapIndex& index);

// Whether the running map can be loaded, from the preflight just built.
CurrentMapReadiness current_map_readiness(const Preflight& preflight, const std::optional<std::string>& current_map);

}  // namespace core::join
