// What a join command hands its package installers: the broadcast of
// "quillmar://install" to every window, the install record of the
// application's data folder and the build's `tls.ca_file`.
#pragma once

#include "app/join/content/installers.hpp"
#include "app/main/build_settings.hpp"
#include "shell/app.hpp"

namespace app::join {

content::InstallEnvironment install_environment(shell::App& app, const main::BuildSettings& settings);

}  // namespace app::join
