#include "host/update/install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "host/small_file.hpp"
#include "host/unique_fd.hpp"

namespace host::update {
namespace {

// The command line of a program is capped by the system at a few MiB; ours
// is a handful of flags.
constexpr std::size_t max_cmdline_bytes = 1 << 20;

UpdateError install_error(std::string detail) {
  return UpdateError{UpdateErrorKind::Install, {}, std::move(detail), 0};
}

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes every descriptor from `first` on, but `keep`.
void close_from(int first, int keep) {
  if (keep > first) ::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(std::max(first, keep + 1)), ~0u, 0u);
}

// The relauncher's whole life, in the child: only async-signal-safe calls.
// `argv` is the new program's argument list, ending with nullptr, made
// before the fork.
[[noreturn]] void relaunch(int read_end, int write_end, pid_t parent, const char* program, char* const* argv,
                           const sigset_t* no_signals) {
  ::setsid();
  // Our copy of the write end first: the end of the pipe must come from the
  // old process alone, also where the kernel lacks close_range.
  ::close(write_end);
  close_from(3, read_end);
  ::sigprocmask(SIG_SETMASK, no_signals, nullptr);
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(read_end, &byte, 1);
  } while (got < 0 && errno == EINTR);
  // A byte: the replacement failed. An error: nothing is known. Either way
  // nothing is started.
  if (got != 0) ::_exit(0);
  // The pipe closes while the old process tears down its files; it has
  // ended once we are no longer its child. At most 10 s.
  const timespec tick{0, 10'000'000};
  for (int i = 0; i < 1000 && ::getppid() == parent; ++i) ::nanosleep(&tick, nullptr);
  ::close(read_end);
  ::execv(program, argv);
  ::_exit(127);
}

struct Relauncher {
  pid_t pid = -1;
  int write_end = -1;

  // The replacement failed: the relauncher ends without starting anything.
  void call_off() {
    const char byte = 'x';
    while (::write(write_end, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(write_end);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
};

records::Result<Relauncher, UpdateError> start_relauncher(const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return records::Err{install_error("the restart could not be prepared: " + system_text(errno))};
  const std::string path = program.string();
  // The argument list is built here: the child may not allocate.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return records::Err{install_error("the restart could not be prepared: " + system_text(code))};
  }
  if (pid == 0) relaunch(fds[0], fds[1], parent, path.c_str(), argv.data(), &none);
  ::close(fds[0]);
  // The write end stays open, on purpose, until this process ends.
  return Relauncher{pid, fds[1]};
}

}  // namespace

std::vector<std::string> arguments_after_name(std::string_view cmdline, std::size_t max_arguments) {
  std::vector<std::string> arguments;
  bool name = true;
  while (!cmdline.empty() && arguments.size() < max_arguments) {
    const auto end = cmdline.find('\0');
    const std::string_view word = cmdline.substr(0, end);
    if (!name) arguments.emplace_back(word);
    name = false;
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return arguments;
}

records::Result<InstallTarget, UpdateError> running_program() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return records::Err{install_error("the running program cannot be found: " + ec.message())};
  auto cmdline = read_small_file("/proc/self/cmdline", max_cmdline_bytes);
  if (!cmdline)
    return records::Err{install_error("the program's arguments cannot be read: " + cmdline.error().reason())};
  return InstallTarget{std::move(exe), ::geteuid(), arguments_after_name(*cmdline)};
}

records::Result<void, UpdateError> check_owner(const InstallTarget& target) {
  const std::filesystem::path folder = target.executable.parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return records::Err{install_error("the program's folder cannot be read: " + system_text(errno))};
  }
  if (st.st_uid != target.user) return records::Err{UpdateError{UpdateErrorKind::NotOwner, folder.string(), {}, 0}};
  return {};
}

records::Result<void, UpdateError> install_package(const std::filesystem::path& package, const InstallTarget& target,
                                                   FileOps& ops) {
  if (auto owned = check_owner(target); !owned) return owned;
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return records::Err{install_error("the downloaded package cannot be read: " + system_text(errno))};
  const UniqueFd closer{fd};
  const ChunkSource source = [fd](char* buffer, std::size_t size) -> records::Result<std::size_t, std::error_code> {
    for (;;) {
      const ssize_t got = ::read(fd, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return records::Err{std::error_code(errno, std::generic_category())};
    }
  };

  auto relauncher = start_relauncher(target.executable, target.arguments);
  if (!relauncher) return records::Err{relauncher.error()};
  if (auto replaced = replace_file_from(target.executable, source, 1024 * 1024, 0755, ops); !replaced) {
    relauncher->call_off();
    const AtomicFileError& e = replaced.error();
    return records::Err{install_error("the program could not be replaced: " + e.io.message())};
  }
  return {};
}

}  // namespace host::update
