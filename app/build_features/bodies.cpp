#include "app/build_features/bodies.hpp"

#include "app/build_features/features.hpp"
#include "app/main/command_registry.hpp"

namespace app::build_features {

void register_commands(main::CommandRegistry& registry) {
  registry.quick<&features_of>("build_features", {"shell", "What this build can do is"});
}

}  // namespace app::build_features
