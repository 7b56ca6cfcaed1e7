/*
 * Answers from a list of recorded items whether a package is present for this session, and which
 * item a removal takes. An item counts once its id or name matches, its path passes the textual
 * folder test of path_within and a stat finds a regular file, in that order, so the disk is asked
 * last.
 */
#include "app/installed/lookup.hpp"

#include <sys/stat.h>

#include "app/installed/record.hpp"

namespace app::installed {
namespace {

// stat follows links, so a symbolic link to a regular file counts and a dangling one does not.
bool names_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_name_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool find_by_id_or_name(const std::vector<records::InstalledItem>& items, std::uint64_t id, std::string_view filename,
                        const std::vector<std::filesystem::path>& folders) {
  for (const auto& item : items)
    if (item.id == id && path_within(item.path, folders) && names_regular_file(item.path)) return true;
  for (const auto& item : items)
    if (same_name_ascii(item.filename, filename) && path_within(item.path, folders) && names_regular_file(item.path))
      return true;
  return false;
}

std::optional<records::InstalledItem> find_item(const std::vector<records::InstalledItem>& items,
                                                std::string_view filename,
                                                const std::vector<std::filesystem::path>& folders) {
  // Walks from the back because add_item appends: of two items with one name in different folders,
  // the later recorded one wins.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (same_name_ascii(it->filename, filename) && path_within(it->path, folders) && names_regular_file(it->path))
      return *it;
  return std::nullopt;
}

}  // namespace app::installed
