// The host profile: every fact about the machine that differs between
// operating systems, held in one value and handed to whatever needs it.
//
// The program builds the Linux profile once at start (`linux_profile`); tests
// build either profile as plain data. Nothing else reads the environment or
// the machine's identity for these facts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared_enums.hpp"
#include "records/result.hpp"

namespace host {

// The system the engines run on. `Linux` is this build's platform; the
// interface receives it as a wire value and does not interpret it.
enum class EnginePlatform : std::uint8_t { Windows, Macos, Unsupported, Linux };

// "windows", "macos", "unsupported", "linux".
std::string_view platform_wire_name(EnginePlatform platform);
// The name used inside messages: "Windows", "macOS", "this operating system", "Linux".
std::string_view platform_message_name(EnginePlatform platform);

// The archive families the open-source engine publishes, in their fixed order.
enum class ReleaseTarget : std::uint8_t {
  LinuxAmd64,
  LinuxArm64,
  LinuxArmhf,
  LinuxI686,
  MacosArm64,
  MacosX64,
  WindowsX64,
  WindowsX86,
  WindowsArm64,
};

// "linux_amd64", ... "windows_arm64".
std::string_view release_target_wire_name(ReleaseTarget target);
// The variant name used in texts: "LinuxAmd64", ... "WindowsArm64".
std::string_view release_target_variant_name(ReleaseTarget target);
// Whether the target's archives hold Windows programs.
bool release_target_is_windows(ReleaseTarget target);

// The machine has no published archive of the open-source engine.
struct UnsupportedHost {
  std::string os;
  std::string architecture;

  // "OpenMoHAA publishes no supported archive for {os}/{architecture}"
  std::string message() const;
  bool operator==(const UnsupportedHost&) const = default;
};

// The target for a Linux machine named as uname(2) names it ("x86_64",
// "aarch64", "armv7l", "i686", ...); any other machine is unsupported.
records::Result<ReleaseTarget, UnsupportedHost> linux_release_target(std::string_view machine);

// The names by which the running-game check knows the open-source engine's
// processes, by kind.
struct OpenMohaaProcessNames {
  std::vector<std::string> game;
  std::vector<std::string> dedicated_server;
  std::vector<std::string> launcher;
};

struct HostProfile {
  EnginePlatform platform = EnginePlatform::Unsupported;
  // The engines offered, in the order the interface offers them.
  std::vector<EngineChoice> engines;
  // The open-source engine's release target, or why there is none.
  records::Result<ReleaseTarget, UnsupportedHost> release_target{records::Err{UnsupportedHost{}}};
  // The open-source engine's client program, a file directly in the game folder.
  std::string openmohaa_program;
  // Process names, compared without regard to ASCII letter case.
  std::vector<std::string> game_program_processes;  // the original game's programs
  OpenMohaaProcessNames openmohaa_processes;
  std::vector<std::string> game_client_processes;  // any game client, either engine
  // The open-source engine's home folder; none when the system gives none.
  std::optional<std::filesystem::path> openmohaa_home;
  // The program that runs Windows programs (Wine); none when not installed.
  std::optional<std::filesystem::path> windows_runner;
  // How texts name the system: mid-sentence ("Windows", "your system") and
  // at the start of a sentence ("Windows", "Your system").
  std::string system_name;
  std::string system_subject;

  bool offers(EngineChoice engine) const;
};

// Reads one environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process's own environment.
EnvironmentLookup process_environment();

// Finds `wine` in the PATH of the given environment (host::find_program):
// the first entry holding an executable regular file of that name. Relative
// entries are skipped.
std::optional<std::filesystem::path> find_windows_runner(const EnvironmentLookup& env);

// What the Linux profile is built from.
struct LinuxHostFacts {
  std::string machine;                                     // uname(2) machine
  EnvironmentLookup env;                                   // HOME, PATH
  std::optional<std::filesystem::path> configured_runner;  // a set Wine path wins over PATH
};

// The Linux profile. The engine's home is $HOME/.openmohaa (an unset, empty
// or relative HOME gives none); the original game and the community patch
// are offered only when a Wine launcher is found.
HostProfile linux_profile(const LinuxHostFacts& facts);

// The facts of the running machine: uname's machine and the process environment.
LinuxHostFacts current_linux_facts(std::optional<std::filesystem::path> configured_runner);

// The Windows profile as plain data, with the engine's home under the given
// APPDATA value (none when it is not set).
HostProfile windows_profile(std::optional<std::string> appdata);

}  // namespace host
