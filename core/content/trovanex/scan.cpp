/*
 * Searches the content folders for a file named like the package and reports whether its MD5
 * digest equals the entry's. scan_local_packages takes the name from entry_file_name, the same
 * function the download uses, so both agree on what the file is called. find_in lists one folder,
 * and file_md5 hashes the hit. The first hit ends the search, even if its digest differs.
 */
#include "core/content/trovanex/scan.hpp"

#include <dirent.h>
#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include "host/display_path.hpp"
#include "host/regular_file.hpp"

namespace core::content::trovanex {
namespace {

constexpr std::size_t chunk_size = 8192;
// Entries of one folder looked at, at most.
constexpr std::size_t folder_entry_limit = 1'000'000;

// Folds ASCII letters only, whatever the locale; other bytes must be equal.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

TrovanexError inspect_failure(const std::filesystem::path& path, std::error_code io) {
  TrovanexError error;
  error.kind = TrovanexError::Kind::InspectLocal;
  error.path = path;
  error.io = io;
  return error;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder's entry named like the package, none, or the listing's error.
records::Result<std::optional<std::filesystem::path>, std::error_code> find_in(const std::filesystem::path& folder,
                                                                               std::string_view name) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return records::Err{std::error_code(errno, std::generic_category())};
  // The count includes "." and "..". A folder whose first million entries hold no match gives the
  // same answer as one without the file.
  for (std::size_t seen = 0; seen < folder_entry_limit; ++seen) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return records::Err{std::error_code(errno, std::generic_category())};
      break;
    }
    const std::string_view listed = entry->d_name;
    if (listed == "." || listed == "..") continue;
    // Invalid UTF-8 is replaced for the comparison only. The returned path is built from the raw
    // bytes, so it still opens the file, and it copies them because d_name belongs to the
    // directory stream.
    if (same_name(host::replace_invalid_utf8(listed), name))
      return std::optional<std::filesystem::path>(folder / std::string(listed));
  }
  return std::optional<std::filesystem::path>();
}

}  // namespace

records::Result<Md5, std::error_code> file_md5(const std::filesystem::path& path) {
  auto file = host::open_regular_file(path);
  if (!file) return records::Err{file.error()};
  // The context is freed on every return path, including a failed read.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
    return records::Err{std::make_error_code(std::errc::not_enough_memory)};
  char buffer[chunk_size];
  for (;;) {
    const long n = host::read_some(file->get(), buffer, sizeof buffer);
    if (n < 0) return records::Err{std::error_code(errno, std::generic_category())};
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(n));
  }
  // An MD5 digest is 16 bytes, exactly the size of this array, so the final call fills it without
  // overrun.
  Md5 digest{};
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return digest;
}

records::Result<LocalPackage, TrovanexError> scan_local_packages(const std::vector<std::filesystem::path>& folders,
                                                                 const TrovanexEntry& entry) {
  auto name = entry_file_name(entry);
  if (!name) return records::Err{name.error()};
  std::optional<std::filesystem::path> found;
  for (auto folder = folders.rbegin(); folder != folders.rend() && !found; ++folder) {
    auto match = find_in(*folder, *name);
    if (!match) {
      // A folder that does not exist is passed over. Another listing error stops the scan, since
      // the package could be in the folder that was not read and Missing would be a guess.
      if (match.error() == std::errc::no_such_file_or_directory) continue;
      return records::Err{inspect_failure(*folder, match.error())};
    }
    found = std::move(*match);
  }
  if (!found) return LocalPackage{};
  auto digest = file_md5(*found);
  if (!digest) return records::Err{inspect_failure(*found, digest.error())};
  // With folders {A, B} and the file in both, B's copy decides: if it differs, the result is
  // Differing even when A's copy would match.
  return LocalPackage{*digest == entry.md5 ? LocalPackage::State::Matching : LocalPackage::State::Differing, *found};
}

}  // namespace core::content::trovanex
