/*
 * Decides whether a folder is an installation of the game and describes it. identify first refuses
 * unusable paths and non-folders, then resolves links, so that the paths reported afterwards lie
 * under one canonical root. Next come the copy marker and the data folders, and last the hashing
 * of the programs it finds, the costly part. Errors before the resolving name the caller's path,
 * later ones the root or the program.
 */
#include "core/install/identify.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/install/known_builds.hpp"
#include "host/folder_names.hpp"
#include "host/regular_file.hpp"

namespace core::install {
namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

records::Result<std::filesystem::path, std::error_code> final_path(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must go back through
  // free and not delete.
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return records::Err{std::error_code(errno, std::generic_category())};
  return std::filesystem::path(resolved.get());
}

}  // namespace

records::Result<Installation, InstallError> identify(const std::filesystem::path& path) {
  if (const auto refused = host::unusable_path(path))
    return records::Err{InstallError{InstallError::Kind::Inspect, path, refused}};
  if (path.empty() || !is_folder(path)) return records::Err{InstallError{InstallError::Kind::NotADirectory, path, {}}};

  auto canonical = final_path(path);
  if (!canonical) return records::Err{InstallError{InstallError::Kind::Inspect, path, canonical.error()}};

  Installation installation;
  installation.root = std::move(*canonical);
  const auto& root = installation.root;

  // Tested before the data folders, because a half-finished copy may already have them and would
  // otherwise pass as an installation.
  if (is_file(root / std::string(copy_marker)))
    return records::Err{InstallError{InstallError::Kind::CopyIncomplete, root, {}}};

  // Products keep the order of TargetGame::all. The playable rule below looks at the front one, so
  // the base game must come first there.
  for (const Product product : records::TargetGame::all)
    if (data_folder_present(root, product)) installation.products.push_back(product);
  if (installation.products.empty()) return records::Err{InstallError{InstallError::Kind::NoDataDirectory, root, {}}};

  for (const std::string_view name : program_table) {
    // The game's names match in any letter case, as on the system it was
    // made for; the path reported is the one on disk ("MOHAA.exe").
    const auto found = host::find_entry_ignoring_case(root, name);
    if (!found || !is_file(*found)) continue;
    auto digest = hash_file(*found);
    // A program that is absent is skipped, but one that is present and cannot be hashed fails the
    // whole call.
    if (!digest) return records::Err{InstallError{InstallError::Kind::Inspect, *found, digest.error().source}};
    IdentifiedBinary binary{*found, std::move(*digest), std::nullopt};
    if (const auto title = known_build_title(binary.sha256)) binary.known_version = std::string(*title);
    installation.binaries.push_back(std::move(binary));
  }

  // An expansion is never playable without the base game's data folder.
  if (installation.products.front() == Product::AlliedAssault) installation.playable = installation.products;

  bool known = false;
  // One known hash is enough for KnownBinaryHashes, even when other programs are unknown.
  for (const auto& binary : installation.binaries) known = known || binary.known_version.has_value();
  installation.identification.method = known ? IdentificationMethod::KnownBinaryHashes
                                       : installation.binaries.empty()
                                           ? IdentificationMethod::DataDirectoriesOnly
                                           : IdentificationMethod::RecognizedBinaryUnknownHashes;
  return installation;
}

}  // namespace core::install
