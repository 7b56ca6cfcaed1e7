/*
 * Works out per-user folder paths from environment variables and the program's identifier, without
 * creating anything on disk. Lookups go through an `EnvLookup`, so a caller can supply its own
 * values. An absolute variable wins, otherwise a fallback under HOME is used, and if that is not
 * absolute either the result is `NoFolder`.
 */
#include "shell/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace shell {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // A variable set to the empty string counts as unset, so an empty HOME also goes on to the
    // password database.
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
    if (std::string_view(name) == "HOME") {
      std::vector<char> buffer(16384);
      passwd entry{};
      passwd* found = nullptr;
      // A user without an entry gives 0 with `found` null, hence both checks. `pw_dir` points into
      // `buffer`, so it is copied before returning.
      if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
          *found->pw_dir) {
        return std::string(found->pw_dir);
      }
    }
    return std::nullopt;
  };
}

namespace {

std::optional<std::string> absolute(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// $NAME when it is absolute, else $HOME/fallback.
std::optional<std::string> base(const EnvLookup& env, const char* name, const char* fallback) {
  if (auto value = absolute(env, name)) return value;
  auto home = absolute(env, "HOME");
  if (!home) return std::nullopt;
  return *home + "/" + fallback;
}

}  // namespace

records::Result<Folders, ShellError> resolve_folders(std::string_view identifier, const EnvLookup& env) {
  auto data = base(env, "XDG_DATA_HOME", ".local/share");
  auto config = base(env, "XDG_CONFIG_HOME", ".config");
  auto cache = base(env, "XDG_CACHE_HOME", ".cache");
  auto state = base(env, "XDG_STATE_HOME", ".local/state");
  // HOME matters only for a base whose own variable is unusable; with all four variables absolute
  // it may be missing.
  if (!data || !config || !cache || !state) return records::Err{ShellError::NoFolder};
  std::string id(identifier);
  Folders folders;
  // With HOME=/home/u, no XDG variables and the identifier "app", this is
  // /home/u/.local/share/app.
  folders.data = *data + "/" + id;
  folders.config = *config + "/" + id;
  folders.local_data = folders.data + "/webview";
  folders.cache = *cache + "/" + id;
  folders.logs = *state + "/" + id + "/logs";
  return folders;
}

records::Result<std::string, ShellError> guard_folder(std::string_view identifier, const EnvLookup& env) {
  if (auto runtime = absolute(env, "XDG_RUNTIME_DIR")) return *runtime + "/" + std::string(identifier);
  auto cache = base(env, "XDG_CACHE_HOME", ".cache");
  if (!cache) return records::Err{ShellError::NoFolder};
  return *cache + "/" + std::string(identifier) + "/instance";
}

}  // namespace shell
