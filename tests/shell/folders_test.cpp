/*
 * Checks how an application id and a set of environment variables become the shell's folder paths.
 * Each test passes a lookup over a literal map, so nothing depends on the environment of the
 * machine running it. A variable that names a relative path must count as unset, and the fallback
 * below HOME or the cache folder takes its place.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/folders.hpp"

namespace {

// The closure keeps its own copy of the map, so the lookup outlives the caller's literal.
shell::EnvLookup env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(Folders, FollowTheBaseDirectoryVariables) {
  auto folders = shell::resolve_folders("org.quillmar.launcher", env({{"HOME", "/home/p"},
                                                                      {"XDG_DATA_HOME", "/d"},
                                                                      {"XDG_CONFIG_HOME", "/c"},
                                                                      {"XDG_CACHE_HOME", "/k"},
                                                                      {"XDG_STATE_HOME", "/s"}}));
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->data, "/d/org.quillmar.launcher");
  EXPECT_EQ(folders->config, "/c/org.quillmar.launcher");
  EXPECT_EQ(folders->local_data, "/d/org.quillmar.launcher/webview");
  EXPECT_EQ(folders->cache, "/k/org.quillmar.launcher");
  EXPECT_EQ(folders->logs, "/s/org.quillmar.launcher/logs");
}

TEST(Folders, RelativeVariablesAreIgnored) {
  auto folders = shell::resolve_folders("id", env({{"HOME", "/home/p"}, {"XDG_DATA_HOME", "rel/data"}}));
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->data, "/home/p/.local/share/id");
  EXPECT_EQ(folders->config, "/home/p/.config/id");
  EXPECT_EQ(folders->logs, "/home/p/.local/state/id/logs");
  // With HOME relative too, no base is left and the whole call fails.
  EXPECT_FALSE(shell::resolve_folders("id", env({{"HOME", "relative"}})));
}

TEST(Folders, GuardFolderIsPrivateEvenWithoutRuntimeDir) {
  EXPECT_EQ(*shell::guard_folder("id", env({{"XDG_RUNTIME_DIR", "/run/user/5"}, {"HOME", "/h"}})), "/run/user/5/id");
  EXPECT_EQ(*shell::guard_folder("id", env({{"HOME", "/h"}})), "/h/.cache/id/instance");
  // No HOME here: an absolute cache folder is enough.
  EXPECT_EQ(*shell::guard_folder("id", env({{"XDG_RUNTIME_DIR", "tmp"}, {"XDG_CACHE_HOME", "/k"}})), "/k/id/instance");
}

}  // namespace
