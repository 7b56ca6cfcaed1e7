/*
 * Builds the ordered list of folders where the game might be. For each prefix, scan_store_registry
 * collects key snapshots, registry_folders picks Windows-form paths out of them, and these are
 * mapped into that same prefix. After all prefixes come the named candidates: program_files_roots
 * finds search roots that exist, and candidate_game_folders joins each with the fixed folder
 * names. Repeats are dropped among the named candidates, but not between them and the registry's.
 * A named candidate need not exist, so the caller still has to look.
 */
#include "core/install/discovery.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "core/install/wine_source.hpp"
#include "host/folder_names.hpp"

namespace core::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view white_space = " \t\r\n\v\f";

// The result is a view into the argument, which must outlive it. Text of white space alone gives
// an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(white_space);
  return text.substr(first, last - first + 1);
}

std::string without_trailing_separators(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  return std::string(text);
}

// The map is ordered by bytes, so of two names differing just in case the upper-case one is found
// first. The pointer is valid as long as the snapshot is, and null means no such value.
const std::string* value_named(const RegistryKeySnapshot& snapshot, std::string_view name) {
  for (const auto& [key, value] : snapshot.values) {
    if (host::ascii_iequals(key, name)) return &value;
  }
  return nullptr;
}

// Empty parts are skipped, so doubled, leading and trailing separators vanish: "C:\\Games//MOHAA\"
// gives "C:", "Games" and "MOHAA". The views point into path.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t cut = path.find_first_of("\\/", start);
    if (cut == std::string_view::npos) cut = path.size();
    if (cut > start) out.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  return out;
}

bool is_drive(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'a' && component[0] <= 'z') || (component[0] >= 'A' && component[0] <= 'Z'));
}

// One name per folder however it is reached, for dropping repeats.
std::string identity_of(const fs::path& path) {
  // canonical resolves links but needs the path to exist; when it fails, the path tidied as text
  // serves as the identity.
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  return (ec ? path.lexically_normal() : canonical).string();
}

// The form in which equal paths are equal texts: rooted or not, components
// joined by "/", a leading drive letter in lower case.
std::string path_key(std::string_view path) {
  // The leading "/" keeps "\Games" apart from "Games", since components drops that separator.
  // "C:\Games\" and "c:/Games" both become "c:/Games".
  std::string key = !path.empty() && (path.front() == '\\' || path.front() == '/') ? "/" : "";
  const auto parts = components(path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key.push_back('/');
    key += i == 0 && is_drive(parts[i]) ? host::ascii_lower(parts[i]) : std::string(parts[i]);
  }
  return key;
}

}  // namespace

std::string_view root_name(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

records::Result<void, RegistryError> snapshot_registry_key(RegistrySource& source, RegistryRoot root, RegistryView view,
                                                           std::string_view key,
                                                           std::vector<RegistryKeySnapshot>& out) {
  auto opened = source.open(root, view, key);
  if (!opened) return records::Err{opened.error()};
  // A missing key is success without a snapshot; an error is kept for a key that could not be
  // read.
  if (!*opened) return {};
  out.push_back({std::string(root_name(root)) + "\\" + std::string(key), std::move((*opened)->values)});
  return {};
}

records::Result<void, RegistryError> snapshot_subkeys(RegistrySource& source, RegistryRoot root, RegistryView view,
                                                      std::string_view key, std::vector<RegistryKeySnapshot>& out) {
  auto opened = source.open(root, view, key);
  if (!opened) return records::Err{opened.error()};
  if (!*opened) return {};
  for (const auto& name : (*opened)->subkeys) {
    // The parent is opened just for its list of names, and each child is opened on its own for its
    // values. A child that is gone by then adds nothing.
    const std::string child = std::string(key) + "\\" + name;
    if (auto done = snapshot_registry_key(source, root, view, child, out); !done) return done;
  }
  return {};
}

// The order here becomes the order of the registry's candidates. A key visible in both views is
// recorded twice. On failure the snapshots gathered so far are discarded with the local vector.
records::Result<std::vector<RegistryKeySnapshot>, RegistryError> scan_store_registry(RegistrySource& source) {
  std::vector<RegistryKeySnapshot> snapshots;
  for (const auto root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    for (const auto view : {RegistryView::Bits64, RegistryView::Bits32}) {
      for (const auto key : {uninstall_key, ea_games_key}) {
        if (auto done = snapshot_subkeys(source, root, view, key, snapshots); !done) return records::Err{done.error()};
      }
    }
  }
  if (auto done = snapshot_registry_key(source, RegistryRoot::LocalMachine, RegistryView::Bits32, gog_key, snapshots);
      !done) {
    return records::Err{done.error()};
  }
  return snapshots;
}

std::optional<std::string> match_uninstall_entry(const RegistryKeySnapshot& snapshot) {
  const std::string lowered = host::ascii_lower(snapshot.path);
  // The closing separator in the search text demands something below the list key, so the
  // Uninstall key itself does not match.
  const bool uninstall = lowered.find("\\currentversion\\uninstall\\") != std::string::npos;
  const bool ea = !uninstall && lowered.find("\\ea games\\") != std::string::npos;
  if (!uninstall && !ea) return std::nullopt;

  std::string name;
  // An entry without a DisplayName is judged by the last component of its key path.
  if (const auto* display = value_named(snapshot, "DisplayName")) {
    name = *display;
  } else {
    const auto cut = snapshot.path.rfind('\\');
    name = cut == std::string::npos ? snapshot.path : snapshot.path.substr(cut + 1);
  }
  const std::string folded = host::ascii_lower(name);
  if (folded.find("medal of honor") == std::string::npos) return std::nullopt;
  // The series name alone is not enough: "Medal of Honor" must come with "Allied Assault" or "War
  // Chest", in any letter case and anywhere in the name.
  if (folded.find("allied assault") == std::string::npos && folded.find("war chest") == std::string::npos) {
    return std::nullopt;
  }
  const auto* folder = value_named(snapshot, uninstall ? "InstallLocation" : "Install Dir");
  if (folder == nullptr || trim(*folder).empty()) return std::nullopt;
  return without_trailing_separators(*folder);
}

std::optional<std::string> gog_install_key(const std::vector<RegistryKeySnapshot>& snapshots) {
  // Must be put together exactly as snapshot_registry_key builds its paths, or the comparison
  // below would find nothing.
  const std::string gog_path = "HKEY_LOCAL_MACHINE\\" + std::string(gog_key);
  for (const auto& snapshot : snapshots) {
    if (!host::ascii_iequals(snapshot.path, gog_path)) continue;
    const auto* path = value_named(snapshot, "path");
    // The first snapshot of the key decides: without a usable path the answer is none, and later
    // snapshots are not tried.
    if (path == nullptr) return std::nullopt;
    const std::string_view trimmed = trim(*path);
    if (trimmed.empty()) return std::nullopt;
    return without_trailing_separators(trimmed);
  }
  return std::nullopt;
}

std::vector<std::string> registry_folders(const std::vector<RegistryKeySnapshot>& snapshots) {
  std::vector<std::string> out;
  for (const auto& snapshot : snapshots) {
    if (auto folder = match_uninstall_entry(snapshot)) out.push_back(std::move(*folder));
  }
  if (auto gog = gog_install_key(snapshots)) out.push_back(std::move(*gog));
  return out;
}

bool paths_equal(std::string_view a, std::string_view b) { return path_key(a) == path_key(b); }

// Gathers every wish in order of preference, then filters. The order matters twice: the cap cuts
// off the tail, and of several paths to one folder the earliest is kept.
std::vector<fs::path> program_files_roots(const std::vector<fs::path>& prefixes, const std::optional<fs::path>& home) {
  std::vector<fs::path> wanted;
  for (const auto& prefix : prefixes) {
    wanted.push_back(prefix / "drive_c" / "Program Files (x86)");
    wanted.push_back(prefix / "drive_c" / "Program Files");
  }
  for (const auto& prefix : prefixes) {
    for (char letter = 'c'; letter <= 'z'; ++letter) {
      const fs::path drive = prefix / "dosdevices" / (std::string(1, letter) + ":");
      std::error_code ec;
      // symlink_status looks at the link and not its target, so drive_c stands in only when there
      // is no c: entry at all. A dangling link is added and then dropped by the folder test below.
      if (letter == 'c' && !fs::exists(fs::symlink_status(drive, ec))) {
        wanted.push_back(prefix / "drive_c");
      } else {
        wanted.push_back(drive);
      }
    }
  }
  if (home) {
    wanted.push_back(*home / "Games");
    // Heroic installs into ~/Games/Heroic/<game name> by default.
    wanted.push_back(*home / "Games" / "Heroic");
    wanted.push_back(*home);
  }
  for (const char* shared : {"/usr/local/games", "/usr/games", "/opt"}) wanted.emplace_back(shared);

  std::vector<fs::path> roots;
  std::vector<std::string> seen;
  for (const auto& root : wanted) {
    // The cap counts roots kept, not wishes tried; missing folders and repeats use up no place.
    if (roots.size() == max_search_roots) break;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    std::string identity = identity_of(root);
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(std::move(identity));
    // The path is kept as it was reached, not in resolved form. With drive d: linked to the home
    // folder, the d: path stays and the home path is dropped as a repeat.
    roots.push_back(root);
  }
  return roots;
}

std::vector<fs::path> candidate_game_folders(const std::vector<fs::path>& roots) {
  std::vector<fs::path> out;
  std::unordered_set<std::string> seen;
  for (const auto& root : roots) {
    for (const auto row : store_folders) {
      fs::path folder = root;
      for (const auto name : components(row)) folder = host::join_ignoring_case(folder, name);
      // Compares texts without resolving links. The roots "~" and "~/Games" meet here:
      // "Games/MOHAA" under the first and "MOHAA" under the second are one folder, added once.
      if (seen.insert(path_key(folder.string())).second) out.push_back(std::move(folder));
    }
  }
  return out;
}

std::vector<fs::path> discovery_candidates(const std::vector<fs::path>& prefixes, const std::optional<fs::path>& home,
                                           const ScanFailure& on_failure) {
  std::vector<fs::path> out;
  for (const auto& prefix : prefixes) {
    WineRegistrySource source(prefix);
    auto snapshots = scan_store_registry(source);
    if (!snapshots) {
      if (on_failure) on_failure(prefix, snapshots.error());
      // Skips just this prefix's registry folders; its drives are still searched by name below,
      // where all prefixes are passed on.
      continue;
    }
    for (const auto& folder : registry_folders(*snapshots)) {
      // A folder that cannot be mapped into the prefix is left out without a report.
      if (auto mapped = host::wine::map_windows_path(prefix, folder)) out.push_back(std::move(*mapped));
    }
  }
  auto named = candidate_game_folders(program_files_roots(prefixes, home));
  out.insert(out.end(), std::make_move_iterator(named.begin()), std::make_move_iterator(named.end()));
  return out;
}

}  // namespace core::install
