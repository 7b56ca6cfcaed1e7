/*
 * Finds Wine prefixes, reads their registry files on demand and translates Windows paths into
 * them. find_prefixes gathers candidate folders from the environment, then filters and
 * deduplicates them in order. PrefixRegistry loads a hive the first time it is asked for and keeps
 * the outcome; stored_key goes through the same cache when it needs the architecture.
 * map_windows_path uses neither and works from the prefix folder alone.
 */
#include "host/wine/prefix.hpp"

#include <algorithm>
#include <system_error>

#include "host/folder_names.hpp"

namespace host::wine {
namespace {

namespace fs = std::filesystem;

// Entries read from one folder while looking for prefixes.
constexpr std::size_t max_entries_per_folder = 4096;

std::optional<fs::path> absolute_variable(const EnvironmentLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The folders directly in `folder`, in name order, with `tail` joined on.
std::vector<fs::path> entries_of(const fs::path& folder, std::string_view tail = {}) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be opened gives an empty list, and an error midway keeps
  // what was read. Plain files are listed too; find_prefixes drops them through is_prefix.
  for (std::size_t n = 0; !ec && it != fs::directory_iterator() && n < max_entries_per_folder; ++n) {
    out.push_back(tail.empty() ? it->path() : it->path() / tail);
    it.increment(ec);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Resolves links, so that a prefix reached by two paths gets one key; when that fails, the path is
// only tidied as text.
std::string same_key(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return (ec ? path.lexically_normal() : canonical).string();
}

}  // namespace

bool is_prefix(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder / "drive_c", ec)) return false;
  return fs::is_regular_file(folder / "system.reg", ec) || fs::is_regular_file(folder / "user.reg", ec);
}

std::vector<fs::path> find_prefixes(const EnvironmentLookup& env) {
  std::vector<fs::path> candidates;
  if (auto set = absolute_variable(env, "WINEPREFIX")) candidates.push_back(*set);
  if (auto home = absolute_variable(env, "HOME")) {
    const fs::path& h = *home;
    candidates.push_back(h / ".wine");
    auto add = [&candidates](std::vector<fs::path> found) {
      candidates.insert(candidates.end(), found.begin(), found.end());
    };
    add(entries_of(h / "Games"));
    add(entries_of(h / "Games/Heroic/Prefixes/default"));
    add(entries_of(h / "Games/Heroic/Prefixes"));
    // An unset, empty or relative XDG_DATA_HOME falls back to ~/.local/share.
    const fs::path data = absolute_variable(env, "XDG_DATA_HOME").value_or(h / ".local/share");
    add(entries_of(data / "bottles/bottles"));
    add(entries_of(h / ".var/app/com.usebottles.bottles/data/bottles/bottles"));
    add(entries_of(h / ".PlayOnLinux/wineprefix"));
    add(entries_of(h / ".steam/steam/steamapps/compatdata", "pfx"));
  }
  std::vector<fs::path> prefixes;
  std::vector<std::string> seen;
  for (const auto& candidate : candidates) {
    // Counts accepted prefixes, not candidates, so folders that are no prefix use up none of the
    // limit.
    if (prefixes.size() == max_prefixes) break;
    if (!is_prefix(candidate)) continue;
    std::string key = same_key(candidate);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    // The path is kept as found, not as its resolved key; of two paths to one prefix the earlier
    // candidate wins.
    prefixes.push_back(candidate);
  }
  return prefixes;
}

// "Software\X" becomes "Software\Wow6432Node\X", and "Software" alone "Software\Wow6432Node"; the
// first component keeps its spelling.
std::string wow64_key(std::string_view logical) {
  const auto cut = logical.find('\\');
  const std::string_view first = logical.substr(0, cut);
  if (!ascii_iequals(first, "software")) return std::string(logical);
  std::string out(first);
  out += "\\Wow6432Node";
  if (cut != std::string_view::npos) out += logical.substr(cut);
  return out;
}

PrefixRegistry::PrefixRegistry(fs::path prefix, std::vector<std::string> keys)
    : prefix_(std::move(prefix)), keys_(std::move(keys)) {}

// A failed read is cached like a good one, so later calls return the same error without trying
// again. The pointer refers into this object and lasts no longer than it.
records::Result<const RegistryHive*, RegistryFileError> PrefixRegistry::hive(RegistryRoot root) {
  auto& slot = root == RegistryRoot::LocalMachine ? machine_ : user_;
  if (!slot) {
    std::vector<std::string> keep = keys_;
    // The architecture is known only once the file is parsed, so both places where a key may live
    // are kept.
    if (root == RegistryRoot::LocalMachine) {
      for (const auto& key : keys_) keep.push_back(wow64_key(key));
    }
    slot =
        read_registry_file(prefix_ / (root == RegistryRoot::LocalMachine ? "system.reg" : "user.reg"), std::move(keep));
  }
  if (!*slot) return records::Err{slot->error()};
  return &**slot;
}

records::Result<std::string, RegistryFileError> PrefixRegistry::stored_key(RegistryRoot root, RegistryView view,
                                                                           std::string_view logical) {
  if (root == RegistryRoot::CurrentUser || view == RegistryView::Bits64) return std::string(logical);
  auto machine = hive(RegistryRoot::LocalMachine);
  if (!machine) return records::Err{machine.error()};
  // Without a Win64 mark in the file, both views read the same key.
  if ((*machine)->arch() != RegistryArch::Win64) return std::string(logical);
  return wow64_key(logical);
}

std::optional<fs::path> map_windows_path(const fs::path& prefix, std::string_view windows) {
  // A UNC path stops here, as its second character is no colon. "C:" alone passes and maps to the
  // drive's root.
  if (windows.size() < 2 || windows[1] != ':') return std::nullopt;
  const char letter = static_cast<char>(ascii_lower(windows.substr(0, 1)).front());
  if (letter < 'a' || letter > 'z') return std::nullopt;
  std::string_view rest = windows.substr(2);
  if (!rest.empty() && rest.front() != '\\' && rest.front() != '/') return std::nullopt;  // "C:folder"

  const std::string drive_name = std::string(1, letter) + ":";
  fs::path drive = prefix / "dosdevices" / drive_name;
  std::error_code ec;
  // symlink_status looks at the link itself, so a c: link whose target is gone still counts as
  // present and is used.
  if (letter == 'c' && !fs::exists(fs::symlink_status(drive, ec))) drive = prefix / "drive_c";
  fs::path out = drive;
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t cut = rest.find_first_of("\\/", start);
    if (cut == std::string_view::npos) cut = rest.size();
    const std::string_view name = rest.substr(start, cut - start);
    start = cut + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // ".." at the drive's root stays there: "C:\a\..\..\b" goes to depth 1, back to 0, ignores
      // the second ".." and ends at b directly under the drive.
      if (depth > 0) {
        out = out.parent_path();
        --depth;
      }
      continue;
    }
    out = join_ignoring_case(out, name);
    ++depth;
  }
  return out;
}

}  // namespace host::wine
