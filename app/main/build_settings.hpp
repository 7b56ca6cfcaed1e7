// The settings of the build as the components receive them: the compiled
// values, which the command test tool may override for one run so that a
// command reaches loopback fakes. Registered as state before the set-up
// hook builds the components from it.
//
// Each setting is a named member; the field table gives the name a
// "--setting NAME=VALUE" argument uses for each, and a name it does not hold
// is refused. One hosts.<name> per outside service holds a host name or an
// http(s)://host[:port] base address (read by host::http::base_address).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace shell {
class App;
}

namespace app::main {

struct BuildSettings {
  std::string master_address;       // master.address: host, or host:port
  std::string master_key_mohaa;     // master.key.mohaa
  std::string master_key_mohaas;    // master.key.mohaas
  std::string master_key_mohaab;    // master.key.mohaab
  std::string analytics_address;    // analytics.address
  std::string analytics_key;        // analytics.key
  std::string update_manifest;      // update.manifest
  std::string update_pubkey;        // update.pubkey
  std::string discord_client_id;    // discord.client_id
  std::string hosts_code;           // hosts.code: the code host
  std::string hosts_mohdb;          // hosts.mohdb
  std::string hosts_mohdb_api;      // hosts.mohdb_api
  std::string hosts_mohdb_storage;  // hosts.mohdb_storage
  std::string hosts_mohdb_domain;   // hosts.mohdb_domain
  std::string hosts_reborn;         // hosts.reborn: the Reborn packages' raw-file host
  std::string tls_ca_file;          // tls.ca_file: PEM certificates the HTTP client trusts beside the system's
  std::string hosts_code_api;       // hosts.code_api: the code host's REST interface
  std::string openmohaa_page;       // openmohaa.page: the engine project's page
  // The pinned Reborn packages: reborn.commit, reborn.<set>.size and
  // reborn.<set>.sha256 for the sets aa, aa_sh, aa_bt and aa_sh_bt, and
  // reborn.program.<mohaa|spearhead|breakthrough>.
  std::string reborn_commit;
  std::string reborn_aa_size;
  std::string reborn_aa_sha256;
  std::string reborn_aa_sh_size;
  std::string reborn_aa_sh_sha256;
  std::string reborn_aa_bt_size;
  std::string reborn_aa_bt_sha256;
  std::string reborn_aa_sh_bt_size;
  std::string reborn_aa_sh_bt_sha256;
  std::string reborn_program_mohaa;
  std::string reborn_program_spearhead;
  std::string reborn_program_breakthrough;
  // processes.within: a process id; the running-game checks see only that
  // process and its descendants, so that a test run sees its own game and
  // not one that runs beside it. Always empty in a build, which sees every
  // process.
  std::string processes_within;

  // The compiled values.
  static BuildSettings from_build();

  // Overrides the setting named `name`; fails with "unknown setting: <name>".
  records::Result<void, std::string> set(std::string_view name, std::string value);

  // Reads the NAME=VALUE form of a "--setting" argument; fails with
  // "--setting needs NAME=VALUE, not <text>".
  static records::Result<std::pair<std::string, std::string>, std::string> read_argument(std::string_view text);

  // Every setting's name with its value, in the order of the members.
  std::vector<std::pair<std::string, std::string>> all() const;
};

// A setting's name and its member.
struct SettingField {
  std::string_view name;
  std::string BuildSettings::*member;
};

// The field table: every setting, in the order of the members.
std::span<const SettingField> setting_fields();

// The run's settings: the registered ones, else the compiled ones.
BuildSettings run_settings(const shell::App& app);

}  // namespace app::main
