/*
 * Supplies the texts of the shared enumerations. Wire names are looked up in the JSON shape that
 * also reads and writes the type, so the two cannot drift apart. Labels and log names come from
 * small tables indexed by the variant's code.
 */
#include "records/enums.hpp"

namespace records {

namespace {

template <class E>
std::string_view wire_of(E v) {
  // An enumeration needs its own json_shape overload before it can be used here.
  return json_shape(json::Of<E>{}).wire(v);
}

}  // namespace

std::string_view TargetGame::wire_name() const { return wire_of(*this); }
std::string_view EngineChoice::wire_name() const { return wire_of(*this); }
std::string_view ReleaseChannel::wire_name() const { return wire_of(*this); }
std::string_view CatalogueKind::wire_name() const { return wire_of(*this); }
std::string_view CatalogueSort::wire_name() const { return wire_of(*this); }
std::string_view MapMode::wire_name() const { return wire_of(*this); }
std::string_view JoinSource::wire_name() const { return wire_of(*this); }

std::string_view TargetGame::label() const {
  // Entries follow the declaration order: Spearhead has code 1 and picks the second text.
  // Reordering the variants means reordering this table, and the lookup below has no range check.
  static constexpr std::array<std::string_view, 3> labels{"Allied Assault", "Spearhead", "Breakthrough"};
  return labels[value];
}

std::string_view EngineChoice::label() const {
  static constexpr std::array<std::string_view, 3> labels{"Original game", "OpenMoHAA", "Reborn"};
  return labels[value];
}

std::string_view CatalogueSort::log_name() const {
  static constexpr std::array<std::string_view, 3> names{"Popular", "Newest", "Name"};
  return names[value];
}

std::string_view MapMode::log_name() const {
  static constexpr std::array<std::string_view, 3> names{"Deathmatch", "Objective", "Liberation"};
  return names[value];
}

std::string log_text(const std::optional<MapMode>& mode) {
  if (!mode) return "None";
  return "Some(" + std::string(mode->log_name()) + ")";
}

}  // namespace records
