// The settings of the build as the components receive them: the compiled
// values, which the command test tool may override for one run so that a
// command reaches loopback fakes. Registered as state before the set-up
// hook builds the components from it.
//
// The names are fixed: master.address (host:port), master.key.mohaa,
// master.key.mohaas, master.key.mohaab, analytics.address, analytics.key,
// update.manifest, update.pubkey, discord.client_id, one hosts.<name> per
// outside service (a host name or an http(s)://host[:port] base address, read
// by host::http::base_address), tls.ca_file (a PEM file of certificates
// the HTTP client trusts beside the system's), hosts.code_api (the code
// host's REST interface), openmohaa.page (the engine project's page) and the
// pinned Reborn packages: reborn.commit, reborn.<set>.size and
// reborn.<set>.sha256 for the sets aa, aa_sh, aa_bt and aa_sh_bt, and
// reborn.program.<mohaa|spearhead|breakthrough> (hosts.reborn is their
// raw-file host), and processes.within (a process id: the running-game
// checks see only that process and its descendants, so that a test run
// sees its own game and not one that runs beside it; always empty in a
// build, which sees every process).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace shell {
class App;
}

namespace app::main {

class BuildSettings {
 public:
  // The compiled values.
  static BuildSettings from_build();

  // The value of a setting; empty for an unknown name or an empty setting.
  const std::string& get(std::string_view name) const;
  // Overrides a setting; fails with "unknown setting: <name>".
  records::Result<void, std::string> set(std::string_view name, std::string value);

  // Reads the NAME=VALUE form of a "--setting" argument; fails with
  // "--setting needs NAME=VALUE, not <text>".
  static records::Result<std::pair<std::string, std::string>, std::string> read_argument(std::string_view text);

  // Every setting with its value, in the order of the names above.
  const std::vector<std::pair<std::string, std::string>>& all() const { return values_; }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// The run's settings: the registered ones, else the compiled ones.
BuildSettings run_settings(const shell::App& app);

}  // namespace app::main
