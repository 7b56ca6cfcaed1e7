/*
 * Checks how a description of the platform is worked out from plain inputs: a machine name, an
 * environment lookup and an optional configured runner. The tests pass made-up environments, so
 * the results don't hang on the variables of the machine running them. From these inputs come the
 * release target, the engines on offer, the Windows runner and the engine's home folder. Whatever
 * can't be determined is left empty in the profile while the rest of it is still filled in.
 */
#include "host/profile.hpp"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "tests/fakes/temp_folder.hpp"

namespace host {
namespace {

// The returned lookup owns its map, so it may outlive the call. An unset name gives nullopt while
// a variable set to nothing gives an empty string, and the tests rely on that difference for HOME.
// The key is copied into a std::string because this map's find does not take a string_view.
EnvironmentLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ReleaseTarget, FollowsTheMachine) {
  const struct {
    const char* machine;
    std::optional<ReleaseTarget> target;
  } cases[] = {
      {"x86_64", ReleaseTarget::LinuxAmd64},
      {"aarch64", ReleaseTarget::LinuxArm64},
      {"armv7l", ReleaseTarget::LinuxArmhf},
      {"i686", ReleaseTarget::LinuxI686},
      {"riscv64", std::nullopt},
      {"", std::nullopt},
  };
  // A row without a target expects an error whose message ends in the machine name as given; for
  // the empty name it stops right after "linux/".
  for (const auto& c : cases) {
    const auto target = linux_release_target(c.machine);
    if (c.target) {
      ASSERT_TRUE(target) << c.machine;
      EXPECT_EQ(*target, *c.target) << c.machine;
    } else {
      ASSERT_FALSE(target) << c.machine;
      EXPECT_EQ(target.error().message(),
                std::string("OpenMoHAA publishes no supported archive for linux/") + c.machine);
    }
  }
  EXPECT_EQ(release_target_wire_name(ReleaseTarget::LinuxAmd64), "linux_amd64");
  EXPECT_EQ(release_target_wire_name(ReleaseTarget::LinuxArm64), "linux_arm64");
  EXPECT_EQ(release_target_variant_name(ReleaseTarget::WindowsX64), "WindowsX64");
}

TEST(LinuxProfile, OffersTheWindowsEnginesOnlyWithWine) {
  fakes::TempFolder tmp;
  const auto bin = tmp.folder("bin");
  const auto without = linux_profile({"x86_64", env_of({{"PATH", bin.string()}, {"HOME", "/home/p"}}), {}});
  EXPECT_EQ(without.platform, EnginePlatform::Linux);
  EXPECT_EQ(without.engines, std::vector<EngineChoice>{EngineChoice::Openmohaa});
  EXPECT_FALSE(without.windows_runner);

  // A file named wine that cannot be run does not count.
  const auto wine = tmp.write("bin/wine", "#!/bin/sh\n");
  EXPECT_FALSE(find_windows_runner(env_of({{"PATH", bin.string()}})));
  ::chmod(wine.c_str(), 0755);
  // The relative entry comes first on PATH and must not keep the search from reaching the real
  // folder after it.
  const auto with = linux_profile({"x86_64", env_of({{"PATH", "relative:" + bin.string()}}), {}});
  EXPECT_EQ(with.engines,
            (std::vector<EngineChoice>{EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}));
  EXPECT_EQ(with.windows_runner, wine);

  // A configured runner wins over PATH.
  const auto configured = linux_profile({"x86_64", env_of({{"PATH", bin.string()}}), "/opt/wine/bin/wine"});
  // The configured path is used as given: this test makes no such file, and the executable wine in
  // bin is still on PATH.
  EXPECT_EQ(configured.windows_runner, std::filesystem::path("/opt/wine/bin/wine"));
}

TEST(LinuxProfile, EngineHomeAndNames) {
  const auto profile = linux_profile({"aarch64", env_of({{"HOME", "/home/player"}}), {}});
  EXPECT_EQ(profile.openmohaa_home, std::filesystem::path("/home/player/.openmohaa"));
  ASSERT_TRUE(profile.release_target);
  EXPECT_EQ(*profile.release_target, ReleaseTarget::LinuxArm64);
  EXPECT_EQ(profile.openmohaa_program, "openmohaa");
  EXPECT_EQ(profile.system_name, "your system");
  EXPECT_EQ(platform_wire_name(profile.platform), "linux");

  // An empty or relative HOME counts as no home, so the engine's folder is never built relative to
  // the current directory.
  for (const char* home : {"", "relative/home"})
    EXPECT_FALSE(linux_profile({"x86_64", env_of({{"HOME", home}}), {}}).openmohaa_home) << home;
  EXPECT_FALSE(linux_profile({"x86_64", env_of({}), {}}).openmohaa_home);
  // An unknown machine leaves the error inside the profile instead of failing the whole call.
  EXPECT_FALSE(linux_profile({"sparc64", env_of({}), {}}).release_target);
}

TEST(WindowsProfile, IsPlainData) {
  // The roaming folder is passed in and not looked up, so this runs on other systems too; without
  // it there is no engine home.
  const auto profile = windows_profile("C:\\Users\\p\\AppData\\Roaming");
  EXPECT_EQ(platform_wire_name(profile.platform), "windows");
  EXPECT_EQ(profile.openmohaa_program, "openmohaa.exe");
  EXPECT_EQ(profile.system_subject, "Windows");
  EXPECT_TRUE(profile.openmohaa_home);
  EXPECT_FALSE(windows_profile(std::nullopt).openmohaa_home);
  EXPECT_EQ(platform_message_name(EnginePlatform::Unsupported), "this operating system");
  EXPECT_EQ(platform_message_name(EnginePlatform::Macos), "macOS");
}

}  // namespace
}  // namespace host
