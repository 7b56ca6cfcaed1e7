/*
 * Finds a folder's entry by name when the case may differ, as on a case-sensitive file system. An
 * exact match is taken without a scan; otherwise the folder is read and names are compared with
 * ASCII letters folded, so other bytes must be equal.
 */
#include "host/folder_names.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace host {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// A game folder holds a few hundred entries; this bounds a hostile one.
constexpr std::size_t max_entries = 100000;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& folder,
                                                              std::string_view name) {
  // The name must be a single entry of the folder, so a slash and the dot names are refused before
  // any file access.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  auto exact = folder / std::string(name);
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as an entry too.
  if (::lstat(exact.c_str(), &st) == 0) return exact;

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  for (std::size_t n = 0; n < max_entries; ++n) {
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view candidate = entry->d_name;
    if (!ascii_iequals(candidate, name)) continue;
    // readdir gives no fixed order, so the smallest name in byte order wins: for "mods", "MODS"
    // beats "Mods".
    if (!best || candidate < *best) best = std::string(candidate);
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

std::filesystem::path join_ignoring_case(const std::filesystem::path& folder, std::string_view name) {
  if (auto found = find_entry_ignoring_case(folder, name)) return *found;
  return folder / std::string(name);
}

}  // namespace host
