/*
 * Walks a colon-separated search path from left to right and returns the first candidate that
 * passes the file checks.
 */
#include "host/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace host {

namespace {

// Entries of a search path looked at, at most.
constexpr int max_search_folders = 256;

}  // namespace

std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  for (int folders = 0; folders < max_search_folders && start <= search_path.size(); ++folders) {
    // Without a further colon, `find` gives `npos` and `min` turns it into the end of the text.
    // For "/bin:/opt" the entries end at 4 and 9; `start` then becomes 10, past the size of 9, and
    // the loop stops.
    const std::size_t end = std::min(search_path.find(':', start), search_path.size());
    const std::string_view folder = search_path.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat info {};
    // The regular-file test is needed because `access` with `X_OK` also succeeds on a searchable
    // directory.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace host
