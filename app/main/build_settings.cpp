/*
 * Turns the compiled constants into one value of text settings, and lets single ones be replaced
 * by name. The values start in `from_build`; an override is split by `read_argument` and then
 * stored by `set`, which finds the member through the same table that `all` walks to list them.
 * `run_settings` is the reading end: it takes the settings registered with the app, so overrides
 * have to be in that registered value to be seen there.
 */
#include "app/main/build_settings.hpp"

#include <iterator>

#include "config/build_settings.hpp"
#include "shell/app.hpp"

namespace app::main {

namespace {

using S = BuildSettings;

// Pairs each public name with a pointer to its member, which is how `set` and `all` reach a member
// without naming it. A member without a row here can be neither overridden nor listed, and the row
// order is the order `all` returns. `from_build` doesn't use the table, so a new setting needs a
// line there as well.
constexpr SettingField fields[] = {
    {"master.address", &S::master_address},
    {"master.key.mohaa", &S::master_key_mohaa},
    {"master.key.mohaas", &S::master_key_mohaas},
    {"master.key.mohaab", &S::master_key_mohaab},
    {"analytics.address", &S::analytics_address},
    {"analytics.key", &S::analytics_key},
    {"update.manifest", &S::update_manifest},
    {"update.pubkey", &S::update_pubkey},
    {"discord.client_id", &S::discord_client_id},
    {"hosts.code", &S::hosts_code},
    {"hosts.mohdb", &S::hosts_mohdb},
    {"hosts.mohdb_api", &S::hosts_mohdb_api},
    {"hosts.mohdb_storage", &S::hosts_mohdb_storage},
    {"hosts.mohdb_domain", &S::hosts_mohdb_domain},
    {"hosts.reborn", &S::hosts_reborn},
    {"tls.ca_file", &S::tls_ca_file},
    {"hosts.code_api", &S::hosts_code_api},
    {"openmohaa.page", &S::openmohaa_page},
    {"reborn.commit", &S::reborn_commit},
    {"reborn.aa.size", &S::reborn_aa_size},
    {"reborn.aa.sha256", &S::reborn_aa_sha256},
    {"reborn.aa_sh.size", &S::reborn_aa_sh_size},
    {"reborn.aa_sh.sha256", &S::reborn_aa_sh_sha256},
    {"reborn.aa_bt.size", &S::reborn_aa_bt_size},
    {"reborn.aa_bt.sha256", &S::reborn_aa_bt_sha256},
    {"reborn.aa_sh_bt.size", &S::reborn_aa_sh_bt_size},
    {"reborn.aa_sh_bt.sha256", &S::reborn_aa_sh_bt_sha256},
    {"reborn.program.mohaa", &S::reborn_program_mohaa},
    {"reborn.program.spearhead", &S::reborn_program_spearhead},
    {"reborn.program.breakthrough", &S::reborn_program_breakthrough},
    {"processes.within", &S::processes_within},
};

}  // namespace

std::span<const SettingField> setting_fields() { return fields; }

BuildSettings BuildSettings::from_build() {
  namespace b = config::build;
  BuildSettings s;
  s.master_address = b::master_host;
  s.master_key_mohaa = b::validation_key_allied_assault;
  s.master_key_mohaas = b::validation_key_spearhead;
  s.master_key_mohaab = b::validation_key_breakthrough;
  s.analytics_address = b::analytics_url;
  s.analytics_key = b::analytics_key;
  s.update_manifest = b::update_manifest_url;
  s.update_pubkey = b::updater_pubkey;
  s.discord_client_id = b::discord_app_id;
  s.hosts_code = b::code_host;
  s.hosts_mohdb = b::mohdb_host;
  s.hosts_mohdb_api = b::mohdb_api;
  s.hosts_mohdb_storage = b::mohdb_storage;
  s.hosts_mohdb_domain = b::mohdb_domain;
  s.hosts_reborn = b::reborn_raw_host;
  s.tls_ca_file = b::tls_ca_file;
  s.hosts_code_api = b::code_api;
  s.openmohaa_page = b::openmohaa_page;
  s.reborn_commit = b::reborn_source_commit;
  // Sizes are kept as decimal text because the table's member pointers all point to strings. The
  // index picks the package set: 0 is aa, 1 aa_sh, 2 aa_bt and 3 aa_sh_bt, the same for size and
  // hash, so a pair must keep one index.
  s.reborn_aa_size = std::to_string(b::reborn_archive_sizes[0]);
  s.reborn_aa_sha256 = b::reborn_archive_sha256[0];
  s.reborn_aa_sh_size = std::to_string(b::reborn_archive_sizes[1]);
  s.reborn_aa_sh_sha256 = b::reborn_archive_sha256[1];
  s.reborn_aa_bt_size = std::to_string(b::reborn_archive_sizes[2]);
  s.reborn_aa_bt_sha256 = b::reborn_archive_sha256[2];
  s.reborn_aa_sh_bt_size = std::to_string(b::reborn_archive_sizes[3]);
  s.reborn_aa_sh_bt_sha256 = b::reborn_archive_sha256[3];
  // These indexes count programs, not package sets: 2 is breakthrough here.
  s.reborn_program_mohaa = b::reborn_program_sha256[0];
  s.reborn_program_spearhead = b::reborn_program_sha256[1];
  s.reborn_program_breakthrough = b::reborn_program_sha256[2];
  // Never compiled in: a test run names its own process here.
  s.processes_within.clear();
  return s;
}

// Splits at the first '=', so the value may hold more of them: "a=b=c" gives "a" and "b=c". "a="
// is accepted with an empty value, while "=b" and text without '=' are refused. Whether the name
// exists is left to `set`.
records::Result<std::pair<std::string, std::string>, std::string> BuildSettings::read_argument(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return records::Err{"--setting needs NAME=VALUE, not " + std::string(text)};
  return std::pair{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

// Names must match exactly, case included. An unknown name leaves every setting as it was.
records::Result<void, std::string> BuildSettings::set(std::string_view name, std::string value) {
  for (const SettingField& field : fields) {
    if (field.name == name) {
      this->*field.member = std::move(value);
      return {};
    }
  }
  return records::Err{"unknown setting: " + std::string(name)};
}

std::vector<std::pair<std::string, std::string>> BuildSettings::all() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(std::size(fields));
  for (const SettingField& field : fields) out.emplace_back(std::string(field.name), this->*field.member);
  return out;
}

// Returns a copy, so a caller that changes it doesn't change the registered settings.
BuildSettings run_settings(const shell::App& app) {
  const auto stored = app.state<BuildSettings>();
  return stored ? *stored : BuildSettings::from_build();
}

}  // namespace app::main
