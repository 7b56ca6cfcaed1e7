/*
 * Indexes the shape's names by variant position, so both orders must match.
 */
#include "records/ui_event.hpp"

namespace records {

std::string_view event_name(const UiEvent& event) {
  return json_shape(json::Of<UiEvent>{}).wire_names()[event.index()];
}

}  // namespace records
