/*
 * Forks a child that mounts a 64 KiB tmpfs in namespaces of its own, runs the work there and sends
 * the returned text back through a pipe. The parent reads to the end of the pipe, then reaps the
 * child, whose exit status decides between the text and an error. Status 77 becomes NoNamespaces;
 * a signal or another nonzero status becomes ChildFailed.
 */
#include "tests/fakes/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace fakes {
namespace {

// The child's status when the namespaces or the mount are refused.
constexpr int no_namespaces_status = 77;
constexpr unsigned child_bound_seconds = 120;

bool write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, so the rest is offered again.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

[[noreturn]] void run_child(const std::filesystem::path& mount, const std::function<std::string()>& work, int answer) {
  ::alarm(child_bound_seconds);
  // Read before unshare: in the new user namespace the ids show as the overflow id until the maps
  // are written.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(no_namespaces_status);
  // The kernel takes an unprivileged gid_map only after setgroups is denied.
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  // Private propagation cuts mount events between this namespace and the one it was copied from.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(no_namespaces_status);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(no_namespaces_status);
  const std::string text = work();
  ::_exit(write_all(answer, text) ? 0 : 1);
}

}  // namespace

std::string_view message(SmallDiskError error) {
  switch (error) {
    case SmallDiskError::NoNamespaces: return "no user namespaces here";
    case SmallDiskError::ChildFailed: return "the child on the small disk did not answer";
  }
  return "small disk error";
}

records::Result<std::string, SmallDiskError> on_small_disk(const std::filesystem::path& mount,
                                                           const std::function<std::string()>& work) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return records::Err{SmallDiskError::ChildFailed};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(answer[0]);
    ::close(answer[1]);
    return records::Err{SmallDiskError::ChildFailed};
  }
  if (child == 0) {
    ::close(answer[0]);
    run_child(mount, work, answer[1]);
  }
  ::close(answer[1]);
  // The child's bound ends the read too: its end closes the pipe.
  std::string text;
  char buffer[4096];
  // Reaches end of file only when no write end is open, which is why the parent closed its own
  // first.
  while (true) {
    const ssize_t n = ::read(answer[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(answer[0]);
  int status = 0;
  // Reaped only after the pipe is drained: a child with a long answer would block in write if the
  // parent waited first.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == no_namespaces_status) {
    return records::Err{SmallDiskError::NoNamespaces};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return records::Err{SmallDiskError::ChildFailed};
  return text;
}

}  // namespace fakes
