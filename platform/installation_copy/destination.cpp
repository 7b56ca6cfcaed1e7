/*
 * Answers where a copy of a game folder may go and which folders of the game refuse writes. The
 * suggesting functions look for a free name under a parent folder, while check_copy_destination
 * judges a path first by its spelling and then by what stands on the disk. No name is reserved:
 * one found free is free only at the moment of the look.
 */
#include "platform/installation_copy/destination.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/install/known_builds.hpp"
#include "host/folder_names.hpp"
#include "host/io_errors.hpp"
#include "platform/engine/launch_layout.hpp"

namespace platform::installation_copy {
namespace {

using Kind = CopyError::Kind;

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path's components as the copy reads them: empty ones (repeated or
// trailing separators) dropped, and a "." dropped unless it leads a
// relative path.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  bool first = true;
  // The root separator stays as a component of its own: "/games//mohaa/./" gives "/", "games",
  // "mohaa", while "./mohaa" keeps its leading ".".
  for (const auto& part : path) {
    std::string text = part.native();
    const bool leading = first;
    first = false;
    if (text.empty() || (text == "." && !(leading && path.is_relative()))) continue;
    parts.push_back(std::move(text));
  }
  return parts;
}

// Compares whole components, so "/games/mohaa2" does not start with "/games/mohaa" as it would by
// characters. Equal lists count as a prefix.
bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return false;
  }
  return true;
}

// The parent as the components say it: none for a root or a lone name.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  const auto parts = components(path);
  if (parts.size() <= 1) return std::nullopt;
  std::filesystem::path parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
  return parent;
}

// realpath allocates its result with malloc, so it has to go back through free, not delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

records::Result<void, std::error_code> probe_folder(const std::filesystem::path& folder) {
  return platform::engine::probe_writable(folder);
}

bool path_taken(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> system_environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is still a value: with USERPROFILE set but empty, default_copy_destination
  // suggests nothing rather than trying HOME.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> final_component(const std::filesystem::path& path) {
  std::optional<std::string> last;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == "/") continue;
    last = text;
  }
  return last;
}

records::Result<std::vector<std::filesystem::path>, CopyError> protected_game_dirs(
    const records::Installation& installation, const WriteProbe& probe) {
  std::vector<std::filesystem::path> candidates{installation.root};
  for (const auto product : installation.products)
    candidates.push_back(host::join_ignoring_case(installation.root, core::install::data_folder_name(product)));
  const auto engines = installation.root / ".quillmar-engines";
  if (is_folder(engines)) candidates.push_back(engines);

  std::vector<std::filesystem::path> refusing;
  for (auto& candidate : candidates) {
    auto probed = probe(candidate);
    if (probed) continue;
    // A refusal is an answer and the loop goes on; any other error leaves the question open, so
    // the list gathered so far is dropped.
    if (!host::is_permission_refusal(probed.error()))
      return records::Err{CopyError::at(Kind::WriteCheck, candidate, probed.error())};
    refusing.push_back(std::move(candidate));
  }
  return refusing;
}

std::filesystem::path unique_copy_folder(const std::filesystem::path& parent, std::string_view name,
                                         const PathTaken& taken) {
  const std::string base(name);
  auto candidate = parent / base;
  if (!taken(candidate)) return candidate;
  // Counting starts at 2 because the bare name is the first: with "MOHAA" and "MOHAA (2)" taken,
  // the result is "MOHAA (3)".
  for (int n = 2; n <= 9999; ++n) {
    candidate = parent / (base + " (" + std::to_string(n) + ")");
    if (!taken(candidate)) return candidate;
  }
  return parent / ("MOHAA copy " + std::to_string(::getpid()));
}

std::filesystem::path copy_destination_under(const std::filesystem::path& source, const std::filesystem::path& parent,
                                             const PathTaken& taken) {
  return unique_copy_folder(parent, final_component(source).value_or("MOHAA"), taken);
}

std::optional<std::filesystem::path> default_copy_destination(const std::filesystem::path& root,
                                                              const Environment& environment, const WriteProbe& probe,
                                                              const PathTaken& taken) {
  auto home_text = environment("USERPROFILE");
  if (!home_text) home_text = environment("HOME");
  if (!home_text || home_text->empty()) return std::nullopt;
  const std::filesystem::path home(*home_text);
  if (!is_folder(home) || !probe(home)) return std::nullopt;
  const auto games = home / "Games";
  // A "Games" that is not there yet is neither created nor probed; the home's own probe stands in
  // for it.
  if (is_folder(games)) {
    if (!probe(games)) return std::nullopt;
  }
  return unique_copy_folder(games, final_component(root).value_or("MOHAA"), taken);
}

records::Result<void, CopyError> check_copy_destination(const std::filesystem::path& source_root,
                                                        const std::filesystem::path& destination) {
  // parent_of only cuts names off, which can be wrong across "..", so such a path is refused
  // before the climb below.
  for (const auto& part : components(destination)) {
    if (part == "." || part == "..") return records::Err{CopyError::at(Kind::InexactDestination, destination)};
  }
  auto ancestor = parent_of(destination);
  if (!ancestor) return records::Err{CopyError::at(Kind::NoParent, destination)};
  // Climbs to the nearest path that exists: for "/home/u/Games/MOHAA" without a "Games" it stops
  // at "/home/u". A relative path can run out of parents instead.
  while (!path_taken(*ancestor)) {
    ancestor = parent_of(*ancestor);
    if (!ancestor) return records::Err{CopyError::at(Kind::NoParent, destination)};
  }
  // realpath needs an existing path, hence the ancestor; with links resolved, a destination that
  // reaches the source through one is recognised.
  std::unique_ptr<char, FreeDeleter> canonical(::realpath(ancestor->c_str(), nullptr));
  if (!canonical) {
    return records::Err{CopyError::at(Kind::Io, *ancestor, std::error_code(errno, std::generic_category()))};
  }
  // The source root is compared as given, so the caller has to pass it canonical.
  if (starts_with(components(canonical.get()), components(source_root)))
    return records::Err{CopyError::at(Kind::DestinationInsideSource, destination)};
  return {};
}

}  // namespace platform::installation_copy
