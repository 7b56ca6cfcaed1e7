/*
 * Builds the host profile and translates platforms and release targets into their names. On Linux,
 * `current_linux_facts` gathers the machine name, environment lookup and configured runner, and
 * `linux_profile` turns them into a profile: it settles the Windows runner first, because the
 * engines offered depend on it, then the release target, process names and home folder.
 * `windows_profile` fills the same fields from constants and one APPDATA value, without asking the
 * machine anything.
 */
#include "host/profile.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "host/program_search.hpp"

namespace host {

std::string_view platform_wire_name(EnginePlatform platform) {
  switch (platform) {
    case EnginePlatform::Windows: return "windows";
    case EnginePlatform::Macos: return "macos";
    case EnginePlatform::Unsupported: return "unsupported";
    case EnginePlatform::Linux: return "linux";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point here when one is added.
  return "unsupported";
}

std::string_view platform_message_name(EnginePlatform platform) {
  switch (platform) {
    case EnginePlatform::Windows: return "Windows";
    case EnginePlatform::Macos: return "macOS";
    case EnginePlatform::Unsupported: return "this operating system";
    case EnginePlatform::Linux: return "Linux";
  }
  return "this operating system";
}

namespace {

struct TargetNames {
  std::string_view wire;
  std::string_view variant;
};

// Indexed by the numeric value of `ReleaseTarget`, so the rows must keep the order of its
// enumerators: `LinuxArmhf` is 2 and finds the third row. A new target needs its row at the
// matching position and a larger array size.
constexpr std::array<TargetNames, 9> targets{{
    {"linux_amd64", "LinuxAmd64"},
    {"linux_arm64", "LinuxArm64"},
    {"linux_armhf", "LinuxArmhf"},
    {"linux_i686", "LinuxI686"},
    {"macos_arm64", "MacosArm64"},
    {"macos_x64", "MacosX64"},
    {"windows_x64", "WindowsX64"},
    {"windows_x86", "WindowsX86"},
    {"windows_arm64", "WindowsArm64"},
}};

}  // namespace

// `at` checks the index, so a value without a row throws `std::out_of_range` rather than reading
// past the table.
std::string_view release_target_wire_name(ReleaseTarget target) {
  return targets.at(static_cast<std::size_t>(target)).wire;
}

std::string_view release_target_variant_name(ReleaseTarget target) {
  return targets.at(static_cast<std::size_t>(target)).variant;
}

// The Windows targets are named one by one, so a new one counts as Windows only once it is added
// here.
bool release_target_is_windows(ReleaseTarget target) {
  return target == ReleaseTarget::WindowsX64 || target == ReleaseTarget::WindowsX86 ||
         target == ReleaseTarget::WindowsArm64;
}

std::string UnsupportedHost::message() const {
  return "OpenMoHAA publishes no supported archive for " + os + "/" + architecture;
}

// The match is exact and case-sensitive. Several machine names share an archive: "armv6l" and
// "armv7l" both give `LinuxArmhf`. A name not listed, such as "riscv64", or an empty one comes
// back inside the error as the architecture.
records::Result<ReleaseTarget, UnsupportedHost> linux_release_target(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return ReleaseTarget::LinuxAmd64;
  if (machine == "aarch64" || machine == "arm64") return ReleaseTarget::LinuxArm64;
  if (machine == "armv7l" || machine == "armv7" || machine == "armv6l" || machine == "armhf")
    return ReleaseTarget::LinuxArmhf;
  if (machine == "i686" || machine == "i586" || machine == "i486" || machine == "i386") return ReleaseTarget::LinuxI686;
  return records::Err{UnsupportedHost{"linux", std::string(machine)}};
}

bool HostProfile::offers(EngineChoice engine) const {
  return std::find(engines.begin(), engines.end(), engine) != engines.end();
}

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // `getenv` needs a NUL-terminated name, which a `string_view` does not promise, hence the
    // temporary string. The value is copied out because a later change to the environment may
    // invalidate the pointer. A variable set to nothing gives an empty string, not `nullopt`.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// `env` must hold a function, since calling an empty `std::function` throws; `linux_profile`
// checks this before calling.
std::optional<std::filesystem::path> find_windows_runner(const EnvironmentLookup& env) {
  const auto path = env("PATH");
  if (!path) return std::nullopt;
  auto found = find_program("wine", *path);
  if (!found) return std::nullopt;
  return std::filesystem::path(*found);
}

HostProfile linux_profile(const LinuxHostFacts& facts) {
  HostProfile profile;
  profile.platform = EnginePlatform::Linux;
  // A configured runner is taken as given, without checking that the file exists. An empty path
  // counts as not configured and falls through to the PATH search.
  if (facts.configured_runner && !facts.configured_runner->empty()) {
    profile.windows_runner = facts.configured_runner;
  } else if (facts.env) {
    profile.windows_runner = find_windows_runner(facts.env);
  }
  // The open-source engine runs natively; the original programs and the
  // community patch are Windows programs and need the runner.
  profile.engines = {EngineChoice::Openmohaa};
  if (profile.windows_runner) {
    profile.engines.emplace_back(EngineChoice::Reborn);
    profile.engines.emplace_back(EngineChoice::Original);
  }
  // An unsupported machine does not stop the profile: the error is stored in `release_target`, and
  // the open-source engine stays in `engines`.
  profile.release_target = linux_release_target(facts.machine);
  // The Linux archives hold the client as "openmohaa", the dedicated server
  // as "omohaaded" and one launcher per game, all without an extension.
  profile.openmohaa_program = "openmohaa";
  // These names keep their ".exe" on Linux because Wine processes show the Windows program's path,
  // whose last component is compared.
  profile.game_program_processes = {"mohaa.exe", "moh_spearhead.exe", "moh_breakthrough.exe"};
  profile.openmohaa_processes.game = {"openmohaa"};
  profile.openmohaa_processes.dedicated_server = {"omohaaded"};
  profile.openmohaa_processes.launcher = {"launch_openmohaa_base", "launch_openmohaa_spearhead",
                                          "launch_openmohaa_breakthrough"};
  // Repeats the original programs, the open-source client and its launchers, but leaves out the
  // dedicated server "omohaaded". A renamed client or launcher must be changed in both places.
  profile.game_client_processes = {"mohaa.exe",
                                   "openmohaa",
                                   "moh_spearhead.exe",
                                   "moh_breakthrough.exe",
                                   "launch_openmohaa_base",
                                   "launch_openmohaa_spearhead",
                                   "launch_openmohaa_breakthrough"};
  if (facts.env) {
    const auto home = facts.env("HOME");
    // The emptiness test must come before `front()`, which is undefined on an empty string. A HOME
    // of "/home/user" gives "/home/user/.openmohaa".
    if (home && !home->empty() && home->front() == '/')
      profile.openmohaa_home = std::filesystem::path(*home) / ".openmohaa";
  }
  profile.system_name = "your system";
  profile.system_subject = "Your system";
  return profile;
}

LinuxHostFacts current_linux_facts(std::optional<std::filesystem::path> configured_runner) {
  LinuxHostFacts facts;
  struct utsname name {};
  // If `uname` fails, `machine` stays empty and `linux_release_target` later reports it as
  // unsupported.
  if (::uname(&name) == 0) facts.machine = name.machine;
  facts.env = process_environment();
  facts.configured_runner = std::move(configured_runner);
  return facts;
}

// `windows_runner` stays unset although all three engines are offered, so a missing runner means
// that the Windows engines are unavailable only in the Linux profile.
HostProfile windows_profile(std::optional<std::string> appdata) {
  HostProfile profile;
  profile.platform = EnginePlatform::Windows;
  profile.engines = {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original};
  profile.release_target = ReleaseTarget::WindowsX64;
  profile.openmohaa_program = "openmohaa.exe";
  profile.game_program_processes = {"mohaa.exe", "moh_spearhead.exe", "moh_breakthrough.exe"};
  profile.openmohaa_processes.game = {"openmohaa.exe"};
  profile.openmohaa_processes.dedicated_server = {"omohaaded.exe"};
  profile.openmohaa_processes.launcher = {"launch_openmohaa_base.exe", "launch_openmohaa_spearhead.exe",
                                          "launch_openmohaa_breakthrough.exe"};
  profile.game_client_processes = {"mohaa.exe",
                                   "openmohaa.exe",
                                   "moh_spearhead.exe",
                                   "moh_breakthrough.exe",
                                   "launch_openmohaa_base.exe",
                                   "launch_openmohaa_spearhead.exe",
                                   "launch_openmohaa_breakthrough.exe"};
  if (appdata) profile.openmohaa_home = std::filesystem::path(*appdata) / "openmohaa";
  profile.system_name = "Windows";
  profile.system_subject = "Windows";
  return profile;
}

}  // namespace host
