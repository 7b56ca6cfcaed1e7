/*
 * Turns a file's name into its displaced name and back, and checks that a displaced file belongs
 * to a given recorded item before a removal puts it back.
 */
#include "app/installed/original.hpp"

#include <sys/stat.h>

#include <string>

#include "app/installed/record.hpp"
#include "host/folder_names.hpp"

namespace app::installed {

namespace fs = std::filesystem;

fs::path aside_path(const fs::path& original, std::int64_t unix_seconds) {
  fs::path out = original;
  out += std::string(replaced_infix) + std::to_string(unix_seconds);
  return out;
}

std::optional<fs::path> original_path(const fs::path& aside) {
  const std::string name = aside.filename().native();
  // The last infix counts: "a.pk3.replaced-5.replaced-9" gives back "a.pk3.replaced-5". A match at
  // position 0 is refused, as no name would be left.
  const auto at = name.rfind(replaced_infix);
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(at + replaced_infix.size());
  // Unix seconds: at most 20 digits in 64 bits.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return aside.parent_path() / name.substr(0, at);
}

std::optional<fs::path> original_to_restore(const records::InstalledItem& item) {
  if (!item.replaced_original) return std::nullopt;
  const fs::path& aside = *item.replaced_original;
  const auto original = original_path(aside);
  if (!original || !same_path(original->parent_path(), item.path.parent_path())) return std::nullopt;
  if (!host::ascii_iequals(original->filename().native(), item.path.filename().native())) return std::nullopt;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link that was moved aside still counts, even
  // when its target is gone.
  if (::lstat(aside.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return aside;
}

}  // namespace app::installed
