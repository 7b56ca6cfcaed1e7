// Finding the game folder on this machine: the folders that stores and
// installers recorded in the registry, then a fixed list of folder names
// under the usual install roots. The registry part works on Windows-form
// texts over a `RegistrySource`; on Linux the source is a Wine prefix's
// registry (core/install/wine_source.hpp) and the folders it names are mapped
// into that prefix afterwards.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/wine/prefix.hpp"
#include "records/result.hpp"

namespace core::install {

using host::wine::RegistryRoot;
using host::wine::RegistryView;

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER".
std::string_view root_name(RegistryRoot root);

// One key as the store scan read it: "<root name>\<key path>" and its
// string-typed values, ordered by the names' bytes.
struct RegistryKeySnapshot {
  std::string path;
  std::map<std::string, std::string> values;
  bool operator==(const RegistryKeySnapshot&) const = default;
};

// The store scan could not read a key.
struct RegistryError {
  std::string key;     // the key path as opened, without the root's name
  std::string source;  // why, for the log
  // "could not read registry key <key>"
  std::string text() const { return "could not read registry key " + key; }
};

// The registry as the scan sees it.
class RegistrySource {
 public:
  struct Key {
    std::vector<std::string> subkeys;           // immediate subkey names, in the system's order
    std::map<std::string, std::string> values;  // string-typed values only
  };
  virtual ~RegistrySource() = default;
  // The key at `path`, none when it does not exist.
  virtual records::Result<std::optional<Key>, RegistryError> open(RegistryRoot root, RegistryView view,
                                                                  std::string_view path) = 0;
};

inline constexpr std::string_view uninstall_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view ea_games_key = "SOFTWARE\\Electronic Arts\\EA Games";
inline constexpr std::string_view gog_key = "SOFTWARE\\GOG.com\\Games\\1441704920";

// Appends a snapshot of every immediate subkey of `key`; a missing key adds nothing.
records::Result<void, RegistryError> snapshot_subkeys(RegistrySource& source, RegistryRoot root, RegistryView view,
                                                      std::string_view key, std::vector<RegistryKeySnapshot>& out);
// Appends the snapshot of `key` itself; a missing key adds nothing.
records::Result<void, RegistryError> snapshot_registry_key(RegistrySource& source, RegistryRoot root, RegistryView view,
                                                           std::string_view key, std::vector<RegistryKeySnapshot>& out);

// Both roots, both views: the uninstall list's and the EA list's subkeys;
// then the GOG key (machine root, 32-bit view). The first failure ends it.
records::Result<std::vector<RegistryKeySnapshot>, RegistryError> scan_store_registry(RegistrySource& source);

// The install folder an uninstall or EA entry names for this game (Windows
// form, trailing separators removed), or none.
std::optional<std::string> match_uninstall_entry(const RegistryKeySnapshot& snapshot);
// The folder the GOG key's "path" names, or none.
std::optional<std::string> gog_install_key(const std::vector<RegistryKeySnapshot>& snapshots);
// The registry's candidates in order: each entry's folder, then the GOG folder.
std::vector<std::string> registry_folders(const std::vector<RegistryKeySnapshot>& snapshots);

// Component-wise equality: "\" and "/" alike, repeated separators once,
// drive letters without regard to case, other components byte for byte.
bool paths_equal(std::string_view a, std::string_view b);

// The folders tried under every root, in this order ("/" separates components).
inline constexpr std::array<std::string_view, 13> store_folders{
    "EA Games/MOHAA",
    "EA Games/Medal of Honor Allied Assault",
    "EA Games/Medal of Honor Allied Assault War Chest",
    "Origin Games/Medal of Honor Allied Assault War Chest",
    "Origin Games/Medal of Honor Allied Assault",
    "GOG Galaxy/Games/Medal of Honor Allied Assault War Chest",
    "GOG Games/Medal of Honor Allied Assault War Chest",
    "GOG.com/Medal of Honor Allied Assault War Chest",
    "Medal of Honor Allied Assault War Chest",
    "Medal of Honor Allied Assault",
    "Games/MOHAA",
    "Games/Medal of Honor Allied Assault",
    "MOHAA",
};

// The most search roots kept.
inline constexpr std::size_t max_search_roots = 64;

// The search roots of this machine: each prefix's "drive_c/Program Files
// (x86)" and "drive_c/Program Files", then each prefix's drives c: to z:,
// then ~/Games, ~/Games/Heroic (Heroic's default install folder), ~,
// /usr/local/games, /usr/games, /opt; only those that
// exist, each once (links resolved), at most `max_search_roots`.
std::vector<std::filesystem::path> program_files_roots(const std::vector<std::filesystem::path>& prefixes,
                                                       const std::optional<std::filesystem::path>& home);

// Every root joined with every row, each component matched without regard
// to case; a folder already in the list is not added again.
std::vector<std::filesystem::path> candidate_game_folders(const std::vector<std::filesystem::path>& roots);

// Told of a prefix whose registry could not be read; its folders are left out.
using ScanFailure = std::function<void(const std::filesystem::path& prefix, const RegistryError& error)>;

// The whole candidate list: each prefix's registry folders, mapped into the
// prefix, then the folder-name candidates.
std::vector<std::filesystem::path> discovery_candidates(const std::vector<std::filesystem::path>& prefixes,
                                                        const std::optional<std::filesystem::path>& home,
                                                        const ScanFailure& on_failure);

}  // namespace core::install
