#include "host/process_list.hpp"
#include "host/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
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
constexpr std::size_t max_processes = 4194304;
// A command line's first word is a path; paths end well before this.
constexpr std::size_t max_word = 4096;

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
  std::string buffer(max_word, '\0');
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
  std::string buffer(max_word, '\0');
  const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (got <= 0) return {};
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

// The parent's process id from "stat" ("pid (comm) state ppid ..."; the
// name may hold spaces and parentheses, so the fields count from the last
// ")"), or 0 when it cannot be read.
unsigned long parent_of(const std::filesystem::path& stat) {
  const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  std::string buffer(1024, '\0');
  ssize_t got = -1;
  do {
    got = ::read(fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return 0;
  buffer.resize(static_cast<std::size_t>(got));
  const auto close = buffer.rfind(')');
  if (close == std::string::npos) return 0;
  // ") S 1234 ..."
  std::size_t at = buffer.find(' ', close + 2);
  if (at == std::string::npos) return 0;
  ++at;
  unsigned long parent = 0;
  std::size_t digits = 0;
  for (; at < buffer.size() && buffer[at] >= '0' && buffer[at] <= '9' && digits < 10; ++at, ++digits) {
    parent = parent * 10 + static_cast<unsigned long>(buffer[at] - '0');
  }
  return digits == 0 ? 0 : parent;
}

// The processes of the list that are `root` or descend from it. A chain
// is followed no further than the list is long, so a loop in what a
// changing table gave ends.
std::vector<unsigned long> descendants(const std::filesystem::path& proc, const std::vector<unsigned long>& pids,
                                       unsigned long root) {
  std::map<unsigned long, unsigned long> parents;
  for (const auto pid : pids) parents.emplace(pid, parent_of(proc / std::to_string(pid) / "stat"));
  std::vector<unsigned long> kept;
  for (const auto pid : pids) {
    unsigned long at = pid;
    for (std::size_t step = 0; step <= pids.size() && at != 0; ++step) {
      if (at == root) {
        kept.push_back(pid);
        break;
      }
      const auto parent = parents.find(at);
      if (parent == parents.end()) break;
      at = parent->second;
    }
  }
  return kept;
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
    if (pids.size() >= max_processes) return records::Err{ProcessListError::TooLarge};
    pids.push_back(std::stoul(entry->d_name));
  }
  std::sort(pids.begin(), pids.end());
  if (within_) pids = descendants(root_, pids, *within_);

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
