#include "app/main/build_settings.hpp"

#include "config/build_settings.hpp"
#include "shell/app.hpp"

namespace app::main {

BuildSettings BuildSettings::from_build() {
  namespace b = config::build;
  BuildSettings s;
  s.values_ = {
      {"master.address", std::string(b::master_host)},
      {"master.key.mohaa", std::string(b::validation_key_allied_assault)},
      {"master.key.mohaas", std::string(b::validation_key_spearhead)},
      {"master.key.mohaab", std::string(b::validation_key_breakthrough)},
      {"analytics.address", std::string(b::analytics_url)},
      {"analytics.key", std::string(b::analytics_key)},
      {"update.manifest", std::string(b::update_manifest_url)},
      {"update.pubkey", std::string(b::updater_pubkey)},
      {"discord.client_id", std::string(b::discord_app_id)},
      {"hosts.code", std::string(b::code_host)},
      {"hosts.mohdb", std::string(b::mohdb_host)},
      {"hosts.mohdb_api", std::string(b::mohdb_api)},
      {"hosts.mohdb_storage", std::string(b::mohdb_storage)},
      {"hosts.mohdb_domain", std::string(b::mohdb_domain)},
      {"hosts.reborn", std::string(b::reborn_raw_host)},
      {"tls.ca_file", std::string(b::tls_ca_file)},
      {"hosts.code_api", std::string(b::code_api)},
      {"openmohaa.page", std::string(b::openmohaa_page)},
      {"reborn.commit", std::string(b::reborn_source_commit)},
      {"reborn.aa.size", std::to_string(b::reborn_archive_sizes[0])},
      {"reborn.aa.sha256", std::string(b::reborn_archive_sha256[0])},
      {"reborn.aa_sh.size", std::to_string(b::reborn_archive_sizes[1])},
      {"reborn.aa_sh.sha256", std::string(b::reborn_archive_sha256[1])},
      {"reborn.aa_bt.size", std::to_string(b::reborn_archive_sizes[2])},
      {"reborn.aa_bt.sha256", std::string(b::reborn_archive_sha256[2])},
      {"reborn.aa_sh_bt.size", std::to_string(b::reborn_archive_sizes[3])},
      {"reborn.aa_sh_bt.sha256", std::string(b::reborn_archive_sha256[3])},
      {"reborn.program.mohaa", std::string(b::reborn_program_sha256[0])},
      {"reborn.program.spearhead", std::string(b::reborn_program_sha256[1])},
      {"reborn.program.breakthrough", std::string(b::reborn_program_sha256[2])},
      // Never compiled in: a test run names its own process here.
      {"processes.within", std::string()},
  };
  return s;
}

const std::string& BuildSettings::get(std::string_view name) const {
  static const std::string empty;
  for (const auto& [key, value] : values_) {
    if (key == name) return value;
  }
  return empty;
}

records::Result<std::pair<std::string, std::string>, std::string> BuildSettings::read_argument(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return records::Err{"--setting needs NAME=VALUE, not " + std::string(text)};
  return std::pair{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

records::Result<void, std::string> BuildSettings::set(std::string_view name, std::string value) {
  for (auto& [key, current] : values_) {
    if (key == name) {
      current = std::move(value);
      return {};
    }
  }
  return records::Err{"unknown setting: " + std::string(name)};
}

BuildSettings run_settings(const shell::App& app) {
  const auto stored = app.state<BuildSettings>();
  return stored ? *stored : BuildSettings::from_build();
}

}  // namespace app::main
