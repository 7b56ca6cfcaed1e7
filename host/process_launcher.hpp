// Starting programs: the open-source engine's native program directly, a
// Windows program through the Windows runner (Wine).
//
// Arguments go to the program as a list, never through a shell. A started
// child is watched through its own process identifier only: nothing here
// ignores SIGCHLD or reaps children it did not start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace host {

// A started program. Only the one process identifier is ever waited for or
// signalled; a value that is not a process identifier (zero or less) is never
// passed to the system.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Collects the child's exit status when it has already ended; a child still
  // running is left running.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The wait status once the child has ended, without blocking.
  std::optional<int> try_wait();
  // Waits at most `bound` for the child to end.
  std::optional<int> wait_for(std::chrono::milliseconds bound);
  // Waits for the child to end, however long it runs (a game is watched
  // this way until the player quits). None when the wait fails, as it does
  // for a process that is not this process's child.
  std::optional<int> wait();
  // Asks the child to stop (SIGTERM); nothing when it has already ended.
  void terminate();

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// One change to the environment a child inherits: the variable set to the
// value, or removed when there is none.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

// What to start.
struct LaunchSpec {
  LaunchSpec() = default;
  // What most starts say: the program, its arguments and its folder.
  LaunchSpec(std::filesystem::path path, std::vector<std::string> args = {},
             std::optional<std::filesystem::path> folder = std::nullopt)
      : program(std::move(path)), arguments(std::move(args)), working_directory(std::move(folder)) {}

  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program itself
  // Where the child starts; none keeps this process's working folder.
  std::optional<std::filesystem::path> working_directory;
  // Applied in order to this process's environment.
  std::vector<EnvironmentChange> environment;
  // A file that the child's standard output and error are appended to (made
  // private when missing), its standard input then read from /dev/null;
  // none: the child shares this process's standard streams.
  std::optional<std::filesystem::path> output;
};

struct SpawnError {
  enum class Kind { NotFound, Failed };
  Kind kind;
  std::error_code error;
};

// The launcher interface; tests replace it with a fake.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual records::Result<std::unique_ptr<ChildProcess>, SpawnError> start(const LaunchSpec& details) = 0;
};

// Whether the file at `path` is a Windows program (it begins with the DOS
// header's "MZ"). Told by content, never by name; a file that cannot be read
// or is not a regular file is not one.
bool is_windows_program(const std::filesystem::path& path);

// The launcher of this system. With a Windows runner, Windows programs start
// as `runner program arguments...`; without one they fail to start with
// "exec format error". Native programs start directly. The child inherits
// the environment (with the LaunchSpec's changes) and standard streams
// (unless the LaunchSpec names an output file), with default signal handling
// and an empty signal mask.
class SystemLauncher final : public ProcessLauncher {
 public:
  explicit SystemLauncher(std::optional<std::filesystem::path> windows_runner) : runner_(std::move(windows_runner)) {}
  records::Result<std::unique_ptr<ChildProcess>, SpawnError> start(const LaunchSpec& details) override;

 private:
  std::optional<std::filesystem::path> runner_;
};

}  // namespace host
