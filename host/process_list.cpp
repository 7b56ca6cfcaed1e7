#include "host/process_list.hpp"
#include "host/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace host {

std::string_view message(ProcessListError error) {
  switch (error) {
    case ProcessListError::Unreadable: return "the process list could not be read";
    case ProcessListError::TooLarge: return "the process list is larger than any system holds";
  }
  return "the process list could not be read";
}

std::string program_name_of(std::string_view word) {
  constexpr std::string_view deleted = " (deleted)";
  if (word.size() >= deleted.size() && word.substr(word.size() - deleted.size()) == deleted)
    word.remove_suffix(deleted.size());
  const auto cut = word.find_last_of("/\\");
  if (cut != std::string_view::npos) word.remove_prefix(cut + 1);
  return std::string(word);
}

namespace {

// The kernel's largest process identifier is 4194304.
constexpr std::size_t kMaxProcesses = 4194304;
// A command line's first word is a path; paths end well before this.
constexpr std::size_t kMaxWord = 4096;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool all_digits(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first NUL-terminated word of the process's command line, or empty.
std::string first_word(const std::filesystem::path& cmdline) {
  const UniqueFd file{::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  const int fd = file.get();
  if (fd < 0) return {};
  std::string buffer(kMaxWord, '\0');
  std::size_t have = 0;
  while (have < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    if (buffer.find('\0') < have) break;
  }
  buffer.resize(have);
  const auto nul = buffer.find('\0');
  if (nul != std::string::npos) buffer.resize(nul);
  return buffer;
}

std::string link_target(const std::filesystem::path& link) {
  std::string buffer(kMaxWord, '\0');
  const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (got <= 0) return {};
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

}  // namespace

records::Result<std::vector<std::string>, ProcessListError> ProcProcessList::program_names() {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(root_.c_str()));
  if (!dir) return records::Err{ProcessListError::Unreadable};

  std::vector<unsigned long> pids;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return records::Err{ProcessListError::Unreadable};
      break;
    }
    if (!all_digits(entry->d_name)) continue;
    if (pids.size() >= kMaxProcesses) return records::Err{ProcessListError::TooLarge};
    pids.push_back(std::stoul(entry->d_name));
  }
  std::sort(pids.begin(), pids.end());

  std::vector<std::string> names;
  names.reserve(pids.size());
  for (const auto pid : pids) {
    const auto folder = root_ / std::to_string(pid);
    std::string name = program_name_of(first_word(folder / "cmdline"));
    if (name.empty()) name = program_name_of(link_target(folder / "exe"));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace host
