// Runs a check in a child process with a bound on its life, for checks
// that would hang or exhaust the process if the code under test regressed
// (a pipe opened blocking, a device read whole). The bound is generous: it
// only turns a hang into a failure, it times nothing.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace fakes {

// How the child ended: "passed" when `check` returned true, else a short
// description ("failed", "killed by signal 14" for the bound, ...).
inline std::string run_bounded_in_child(const std::function<bool()>& check, unsigned bound_seconds = 120) {
  const pid_t child = ::fork();
  if (child < 0) return "could not fork";
  if (child == 0) {
    ::alarm(bound_seconds);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return WEXITSTATUS(status) == 0 ? "passed" : "failed";
}

}  // namespace fakes
