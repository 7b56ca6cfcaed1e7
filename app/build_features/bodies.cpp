#include "app/build_features/bodies.hpp"

#include "app/build_features/features.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"

namespace app::build_features {

main::Answer bodies::build_features(main::Invocation& call) {
  const auto stored = call.app().state<main::BuildSettings>();
  return main::resolve_json(features_of(stored ? *stored : main::BuildSettings::from_build()));
}

void register_commands(main::CommandRegistry& registry) { registry.quick("build_features", &bodies::build_features); }

}  // namespace app::build_features
