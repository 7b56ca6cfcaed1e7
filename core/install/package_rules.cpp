/*
 * Checks a package before it is installed, as independent steps that share only ASCII case folding
 * and the `ArchiveError` they fill. Names and entry paths are judged as text alone, without
 * touching the disk. The destination search lists a folder to find an existing entry that differs
 * at most in letter case. The wanted map is matched by normalized key and then, if one was
 * published, by checksum. Nothing here writes files or keeps state.
 */
#include "core/install/package_rules.hpp"

#include <array>
#include <system_error>

#include "host/display_path.hpp"

namespace core::install {
namespace {

// A folder with more entries than this is not searched further.
constexpr std::size_t folder_entry_limit = 1'000'000;

// Only A to Z change, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 characters stay as they are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool is_reserved_device(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
  for (const auto name : plain)
    if (equal_ignoring_ascii_case(stem, name)) return true;
  // Matches a port name with one digit from 1 to 9, such as "COM1" or "lpt9"; the length test also
  // keeps "com10" out.
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
    return equal_ignoring_ascii_case(stem.substr(0, 3), "com") || equal_ignoring_ascii_case(stem.substr(0, 3), "lpt");
  return false;
}

ArchiveError unsafe_name(std::string_view name) {
  ArchiveError error;
  error.kind = ArchiveError::Kind::UnsafePackageFilename;
  error.name = std::string(name);
  return error;
}

}  // namespace

records::Result<void, ArchiveError> check_package_file_name(std::string_view name) {
  // The explicit length 4 keeps the NUL in the searched set, which a plain literal would end at.
  // The empty test comes first because `back()` on an empty name is undefined.
  if (name.empty() || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos || name == "." ||
      name == ".." || name.back() == ' ' || name.back() == '.')
    return records::Err{unsafe_name(name)};
  // Windows reserves a device name whatever extension follows, so the stem ends at the first dot
  // and loses its trailing spaces: "CON .map.pk3" gives "CON" and is refused.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (is_reserved_device(stem)) return records::Err{unsafe_name(name)};
  // The length is tested first, since `size() - 4` would wrap around for a shorter name.
  if (name.size() < 4 || !equal_ignoring_ascii_case(name.substr(name.size() - 4), ".pk3"))
    return records::Err{unsafe_name(name)};
  return {};
}

records::Result<void, ArchiveError> sanitize_entry_path(std::string_view name) {
  // Backslashes become slashes in a copy only, so that "a\..\b" is split like "a/../b" while the
  // error still carries the stored name.
  std::string copy(name);
  for (char& c : copy)
    if (c == '\\') c = '/';
  bool unsafe = (!copy.empty() && copy.front() == '/') ||
                (copy.size() >= 2 && static_cast<unsigned char>(copy[0]) < 0x80 && copy[1] == ':');
  // Whole components are compared: "a/../b" fails at its second part, but "a..b" passes. The loop
  // ends at the last component, which has no slash after it.
  for (std::size_t start = 0; !unsafe && start <= copy.size();) {
    const auto end = copy.find('/', start);
    const auto part = std::string_view(copy).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") unsafe = true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!unsafe) return {};
  ArchiveError error;
  error.kind = ArchiveError::Kind::UnsafeEntryPath;
  error.name = std::string(name);
  return records::Err{std::move(error)};
}

records::Result<std::optional<std::filesystem::path>, ArchiveError> destination_path(
    const std::filesystem::path& folder, std::string_view file_name) {
  const auto failed = [&](std::error_code io) {
    ArchiveError error;
    error.kind = ArchiveError::Kind::Install;
    error.path = folder;
    error.io = io;
    return records::Err{std::move(error)};
  };
  std::error_code io;
  std::filesystem::directory_iterator it(folder, io);
  if (io) return failed(io);
  std::size_t seen = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(io)) {
    if (io) return failed(io);
    if (++seen > folder_entry_limit) break;
    // The cleaned name serves the comparison only; the path returned keeps the exact bytes found
    // on disk.
    const auto name = host::replace_invalid_utf8(it->path().filename().native());
    if (equal_ignoring_ascii_case(name, file_name)) return std::optional<std::filesystem::path>(it->path());
  }
  // A failed increment makes the iterator equal to the end, so the loop stops before its own check
  // can see the error. Without this test a broken listing would pass for "no such entry".
  if (io) return failed(io);
  return std::optional<std::filesystem::path>();
}

records::Result<WantedMapMatch, ArchiveError> check_wanted_map(const std::vector<ArchiveMap>& maps,
                                                               std::string_view wanted,
                                                               std::optional<std::int32_t> published) {
  ArchiveError error;
  error.name = std::string(wanted);
  const auto key = mapindex::normalize_map_key(wanted);
  if (!key) {
    error.kind = ArchiveError::Kind::InvalidWantedMapName;
    return records::Err{std::move(error)};
  }
  const ArchiveMap* chosen = nullptr;
  bool any = false;
  for (const auto& map : maps) {
    if (map.key != *key) continue;
    any = true;
    // Checksums are collected from every map with the key, so a mismatch can report them all. With
    // 7 published, maps of 5 and 7 choose the second; maps of 5 and 9 choose none and report both.
    error.found.push_back(map.checksum);
    if (chosen == nullptr && (!published || map.checksum == *published)) chosen = &map;
  }
  if (!any) {
    error.kind = ArchiveError::Kind::MissingWantedMap;
    return records::Err{std::move(error)};
  }
  // A map had the key yet none was chosen, which can only happen when a checksum was published, so
  // `*published` is valid here.
  if (chosen == nullptr) {
    error.kind = ArchiveError::Kind::ChecksumMismatch;
    error.published = *published;
    return records::Err{std::move(error)};
  }
  return WantedMapMatch{std::string(wanted), chosen->entry, chosen->key, chosen->checksum, published.has_value()};
}

}  // namespace core::install
