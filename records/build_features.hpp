// What this build can do, as the pages learn it at start: the answer of
// build_features. A feature is off when a setting it needs was left empty
// when the program was built.
#pragma once

#include "records/json/json.hpp"

namespace records {

struct BuildFeatures {
  bool catalogue = false;    // a maps and mods catalogue to browse and install from
  bool presence = false;     // the chat app's status while a game runs
  bool self_update = false;  // updates checked, fetched and installed by the program itself
  friend bool operator==(const BuildFeatures&, const BuildFeatures&) = default;
};

constexpr auto json_shape(json::Of<BuildFeatures>) {
  using json::field;
  return json::record<BuildFeatures>("BuildFeatures", field("catalogue", &BuildFeatures::catalogue),
                                     field("presence", &BuildFeatures::presence),
                                     field("self_update", &BuildFeatures::self_update));
}

}  // namespace records
