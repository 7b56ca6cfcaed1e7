#include "app/build_features/bodies.hpp"

#include "app/build_features/features.hpp"
#include "app/main/command_registry.hpp"

namespace app::build_features {
namespace bodies {

main::Answer build_features(const main::BuildSettings& settings) { return main::resolve_json(features_of(settings)); }

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  registry.quick<&bodies::build_features>("build_features", {"shell", "What this build can do is"});
}

}  // namespace app::build_features
