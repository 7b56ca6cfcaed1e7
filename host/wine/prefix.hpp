// Wine prefixes: where they are on this machine, their registry seen the
// way Windows programs see it (two roots, two views), and the mapping of a
// Windows path inside a prefix to a path of this system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/profile.hpp"
#include "host/wine/registry_file.hpp"
#include "records/result.hpp"

namespace host::wine {

// The most prefixes looked at.
inline constexpr std::size_t max_prefixes = 32;

// A folder is a prefix when it holds "drive_c" and "system.reg" or "user.reg".
bool is_prefix(const std::filesystem::path& folder);

// The prefixes of this machine, in this order, each once: $WINEPREFIX;
// ~/.wine; Lutris ~/Games/*; Heroic ~/Games/Heroic/Prefixes/default/* and
// ~/Games/Heroic/Prefixes/*; Bottles $XDG_DATA_HOME/bottles/bottles/* and
// ~/.var/app/com.usebottles.bottles/data/bottles/bottles/*; PlayOnLinux
// ~/.PlayOnLinux/wineprefix/*; Proton ~/.steam/steam/steamapps/compatdata/*/pfx.
// The entries of each folder in name order; at most `max_prefixes`.
// A relative HOME, WINEPREFIX or XDG_DATA_HOME is ignored.
std::vector<std::filesystem::path> find_prefixes(const EnvironmentLookup& env);

enum class RegistryRoot : std::uint8_t { LocalMachine, CurrentUser };
enum class RegistryView : std::uint8_t { Bits64, Bits32 };

// The registry of one prefix, each file read once, on first use, keeping
// only the keys asked for (and, for the machine root, their 32-bit copies).
class PrefixRegistry {
 public:
  // `keys`: logical key paths ("SOFTWARE\Microsoft\..."), any ASCII case.
  PrefixRegistry(std::filesystem::path prefix, std::vector<std::string> keys);

  const std::filesystem::path& prefix() const { return prefix_; }

  // The file of the root: system.reg or user.reg.
  records::Result<const RegistryHive*, RegistryFileError> hive(RegistryRoot root);

  // Where a logical key lives in the file: in a 64-bit prefix, the 32-bit
  // view of a machine key "Software\X" is "Software\Wow6432Node\X";
  // otherwise, and for the user root, both views read the key itself.
  // Reads the machine file for its architecture when it has to.
  records::Result<std::string, RegistryFileError> stored_key(RegistryRoot root, RegistryView view,
                                                             std::string_view logical);

 private:
  std::filesystem::path prefix_;
  std::vector<std::string> keys_;
  std::optional<records::Result<RegistryHive, RegistryFileError>> machine_;
  std::optional<records::Result<RegistryHive, RegistryFileError>> user_;
};

// The key path with "Wow6432Node" after its first component when that
// component is "Software" (any case); other keys unchanged.
std::string wow64_key(std::string_view logical);

// "X:\a\b" (either separator) inside `prefix`: dosdevices/x: (drive_c when
// c: is missing) with each component matched without regard to case. UNC
// paths, device paths and relative or drive-relative paths map to nothing.
std::optional<std::filesystem::path> map_windows_path(const std::filesystem::path& prefix, std::string_view windows);

}  // namespace host::wine
