// Which features the run's settings leave on. A setting left empty when
// the program was built switches its feature off; every part of the
// program that offers the feature asks here, so that none offers what the
// build cannot do.
#pragma once

#include "app/main/build_settings.hpp"
#include "app/main/context_value.hpp"
#include "records/build_features.hpp"

namespace app::build_features {

// The catalogue's interface (hosts.mohdb_api) is set.
bool catalogue_available(const main::BuildSettings& settings);
// The chat app's application identifier (discord.client_id) is set.
bool presence_available(const main::BuildSettings& settings);
// The update key (update.pubkey) is set, white space aside.
bool self_update_available(const main::BuildSettings& settings);

// What the run's settings leave on; a body that takes the features has
// them made for its call.
records::BuildFeatures features_of(const main::BuildSettings& settings);

}  // namespace app::build_features

template <>
struct app::main::ContextValue<records::BuildFeatures> {
  static constexpr auto make = &app::build_features::features_of;
};
