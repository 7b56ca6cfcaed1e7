/*
 * Turns the overall verdict into its log text: the visitor picks one branch per alternative at
 * compile time, and a shopping list that is present is rendered by the catalogue pass's own
 * debug_text.
 */
#include "records/compatibility.hpp"

#include <type_traits>

namespace records {

std::string debug_text(const MapCompatibility& state) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, MapCompatibility::Compatible>) {
          return "Compatible";
        } else if constexpr (std::is_same_v<S, MapCompatibility::NeedsMaps>) {
          return "NeedsMaps { count: MapsNeeded(" + std::to_string(s.count.count) + "), shopping_list: " +
                 (s.shopping_list ? "Some(" + debug_text(*s.shopping_list) + ")" : std::string("None")) + " }";
        } else if constexpr (std::is_same_v<S, MapCompatibility::NoSource>) {
          return "NoSource { count: MapsNeeded(" + std::to_string(s.count.count) + ") }";
        } else {
          // Takes whatever alternative is left, so one added to the variant later would still
          // compile and be logged as CantTell.
          return "CantTell";
        }
      },
      state.state);
}

}  // namespace records
