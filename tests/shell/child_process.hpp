// Runs a child program for the tests: its standard output is read line by
// line with a bound on every wait, and it is always reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell_tests {

// The constructor starts the program, line() and line_starting() consume its output, and wait()
// reaps it and keeps the status. The object owns the process and the read end of the pipe, so it
// can't be copied.
class ChildProcess {
 public:
  // execv does not search PATH, so argv must start with a path to the program. With a cwd given, a
  // relative path is resolved from there.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& cwd = {}) {
    int out[2];
    // Both ends close on exec, so the program keeps only the copy that dup2 puts on its standard
    // output.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      // _exit skips the exit handlers and buffers inherited from the test. Callers see 126 for a
      // bad folder and 127 for a failed start.
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    // While the parent held this end open, read would never report the end of output.
    close(out[1]);
    out_ = out[0];
  }
  ~ChildProcess() {
    // A process already reaped is not signalled, since its pid may belong to another by now.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      wait(std::chrono::seconds(5));
    }
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of output, or nullopt at the end or after `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      // Buffered text comes first, so a complete line is returned even with no time left.
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string text = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return text;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd waiting{out_, POLLIN, 0};
      // After a timeout or an interrupting signal the loop checks the clock again.
      if (poll(&waiting, 1, int(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        close(out_);
        out_ = -1;
        // A last line without a newline is still returned; later calls give nullopt.
        if (!buffer_.empty()) {
          std::string rest;
          rest.swap(buffer_);
          return rest;
        }
        return std::nullopt;
      }
      buffer_.append(chunk, std::size_t(n));
    }
  }

  // Waits for a line starting with `prefix`; every line seen is kept.
  std::optional<std::string> line_starting(const std::string& prefix, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      // All lines share one deadline, so steady output can't extend the wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto text = line(left);
      if (!text) return std::nullopt;
      seen_.push_back(*text);
      if (text->rfind(prefix, 0) == 0) return text;
    }
  }

  const std::vector<std::string>& seen() const { return seen_; }

  // The exit status, or nullopt while it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    // waitpid reports an ended child only once, so later calls need the stored status.
    if (status_) return status_;
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // A death by signal is 128 plus its number: SIGKILL, 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  // Filled by line_starting() only; lines taken directly through line() are missing here.
  std::vector<std::string> seen_;
  std::optional<int> status_;
};

}  // namespace shell_tests
