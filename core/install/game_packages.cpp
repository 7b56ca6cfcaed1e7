/*
 * Finds the data folders of an installation that lack package files, by listing each folder until
 * the first match. A product whose data folder is not found is passed over, so the result speaks
 * of folders that exist.
 */
#include "core/install/game_packages.hpp"

#include <filesystem>
#include <system_error>

#include "core/install/known_builds.hpp"
#include "host/folder_names.hpp"

namespace core::install {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_package_name(const std::string& name) {
  if (name.size() < 7) return false;  // "pak" + ".pk3"
  std::string folded;
  for (const char c : name) folded += lower(c);
  return folded.starts_with("pak") && folded.ends_with(".pk3");
}

bool holds_packages(const std::filesystem::path& folder) {
  std::error_code io;
  std::filesystem::directory_iterator entries(folder, io);
  if (io) return false;
  std::size_t seen = 0;
  // Each entry counts towards the limit, matching or not, so a huge folder ends the scan with the
  // answer no.
  for (const std::filesystem::directory_iterator end; entries != end && seen < package_scan_limit;
       entries.increment(io), ++seen) {
    if (io) return false;
    if (!is_package_name(entries->path().filename().string())) continue;
    std::error_code kind;
    // Links are followed: one to a regular file counts as a package, a dangling one or a folder
    // does not.
    if (entries->is_regular_file(kind)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> data_folders_without_packages(const records::Installation& installation) {
  std::vector<std::string> missing;
  for (const auto product : installation.products) {
    const auto folder = host::find_entry_ignoring_case(installation.root, data_folder_name(product));
    if (!folder) continue;
    if (!holds_packages(*folder)) missing.push_back(folder->filename().string());
  }
  return missing;
}

}  // namespace core::install
