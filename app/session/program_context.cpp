#include "app/session/program_context.hpp"

#include <filesystem>
#include <optional>

#include "config/build_settings.hpp"

namespace app::session {

host::HostProfile program_profile() {
  std::optional<std::filesystem::path> runner;
  if (!config::build::wine_path.empty()) runner = std::filesystem::path(config::build::wine_path);
  return host::linux_profile(host::current_linux_facts(runner));
}

ProgramContext::ProgramContext()
    : reborn(core::platform::reborn::make_reborn_pins(
          config::build::reborn_raw_host, config::build::reborn_source_commit, config::build::reborn_archive_sizes,
          config::build::reborn_archive_sha256, config::build::reborn_program_sha256)) {}

}  // namespace app::session
