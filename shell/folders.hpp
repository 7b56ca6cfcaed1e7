// The per-user folders of the program, named after its identifier:
//   data        $XDG_DATA_HOME/<id>            (default ~/.local/share)
//   config      $XDG_CONFIG_HOME/<id>          (default ~/.config)
//   local_data  $XDG_DATA_HOME/<id>/webview    (web-view storage)
//   cache       $XDG_CACHE_HOME/<id>           (default ~/.cache)
//   logs        $XDG_STATE_HOME/<id>/logs      (default ~/.local/state)
// A relative XDG variable is ignored, as the base directory rules say.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"
#include "shell/types.hpp"

namespace shell {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (HOME falls back to the password database).
EnvLookup process_environment();

records::Result<Folders, ShellError> resolve_folders(std::string_view identifier, const EnvLookup& env);

// The folder of the second-start guard: $XDG_RUNTIME_DIR/<id>, or, where
// XDG_RUNTIME_DIR is unset or relative, <cache>/<id>/instance.
records::Result<std::string, ShellError> guard_folder(std::string_view identifier, const EnvLookup& env);

}  // namespace shell
