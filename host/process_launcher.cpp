/*
 * Starts programs with posix_spawn and watches the resulting children. SystemLauncher::start
 * resolves the program, looks at its first bytes to decide whether the runner goes in front,
 * builds the argument and environment arrays, lets SpawnSetup prepare signals and streams, and
 * hands the new process identifier to a ChildProcess. That object caches the wait status once it
 * has collected it, because the system gives it out a single time; the waiting methods and
 * terminate all consult this cache.
 */
#include "host/process_launcher.hpp"
#include "host/unique_fd.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace host {

ChildProcess::~ChildProcess() { (void)try_wait(); }

std::optional<int> ChildProcess::try_wait() {
  // Only a real child of ours is waited for; never "any child" or a group.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Zero means the child still runs and -1 that the wait failed; both leave the status empty.
  if (done == pid_) status_ = status;
  return status_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds bound) {
  if (pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (auto status = try_wait()) return status;
    // The status is checked before the deadline, so a bound of zero still looks once. Sleeping in
    // steps of 5 ms can overrun the bound by about one step.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> ChildProcess::wait() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) status_ = status;
  return status_;
}

void ChildProcess::terminate() {
  // An ended child keeps its identifier until it is collected; afterwards the system may give the
  // number to another process. Once try_wait has a status, no signal is sent.
  if (pid_ > 0 && !try_wait()) ::kill(pid_, SIGTERM);
}

bool is_windows_program(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO named like a program never stalls the look.
  const UniqueFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  const int fd = file.get();
  if (fd < 0) return false;
  bool windows = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char head[2] = {};
    ssize_t got;
    do {
      got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    // A file shorter than two bytes gives a short read and is not a Windows program.
    windows = got == 2 && head[0] == 'M' && head[1] == 'Z';
  }
  return windows;
}

namespace {

SpawnError failure(int error) {
  // Used for native starts; a runner's spawn failure is built separately so that it is not
  // reported as NotFound.
  const auto kind = (error == ENOENT || error == ENOTDIR) ? SpawnError::Kind::NotFound : SpawnError::Kind::Failed;
  return SpawnError{kind, std::error_code(error, std::generic_category())};
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int prepare(const std::optional<std::filesystem::path>& working_directory,
              const std::optional<std::filesystem::path>& output) {
    // The init calls' own error numbers are not kept, so either failure is reported as ENOMEM.
    if (!ok_ || !actions_ok_) return ENOMEM;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals survive exec, so without these two settings the child would
    // inherit this process's choices.
    if (int e = ::posix_spawnattr_setsigmask(&attr_, &none)) return e;
    if (int e = ::posix_spawnattr_setsigdefault(&attr_, &all)) return e;
    // The setters above only store their values; these flags make the spawn apply them.
    if (int e = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) return e;
    if (output) {
      // Opened before the change of folder, so a relative path means the same as here.
      constexpr int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY;
      if (int e = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return e;
      if (int e = ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, output->c_str(), flags, 0600)) return e;
      // The child runs the actions in the order they were added, so standard output must already
      // be the file when it is duplicated. Both streams then share one open file.
      if (int e = ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO)) return e;
    }
    if (working_directory) {
      if (int e = ::posix_spawn_file_actions_addchdir_np(&actions_, working_directory->c_str())) return e;
    }
    return 0;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
  bool actions_ok_ = false;
};

// This process's environment with `changes` applied, each in turn.
std::vector<std::string> child_environment(const std::vector<EnvironmentChange>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& change : changes) {
    // With the "=" in the key, a change to PATH leaves an entry such as PATHEXT alone.
    const std::string key = change.name + "=";
    // Old entries go before the new one is added, so setting A to 1 and then to 2 leaves just A=2.
    std::erase_if(entries, [&key](const std::string& entry) { return entry.starts_with(key); });
    if (change.value) entries.push_back(key + *change.value);
  }
  return entries;
}

}  // namespace

records::Result<std::unique_ptr<ChildProcess>, SpawnError> SystemLauncher::start(const LaunchSpec& details) {
  std::error_code ec;
  // Made absolute here because the child may change folder before exec, where a relative path
  // would mean another file.
  const auto program = std::filesystem::absolute(details.program, ec);
  if (ec) return records::Err{SpawnError{SpawnError::Kind::Failed, ec}};

  // A missing program is reported before anything is spawned.
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return records::Err{failure(errno)};

  std::vector<std::string> argv;
  std::filesystem::path executable = program;
  const bool through_runner = is_windows_program(program);
  if (through_runner) {
    // A missing runner is a failure to start, never a missing game program.
    if (!runner_)
      return records::Err{
          SpawnError{SpawnError::Kind::Failed, std::make_error_code(std::errc::executable_format_error)}};
    executable = std::filesystem::absolute(*runner_, ec);
    if (ec) return records::Err{SpawnError{SpawnError::Kind::Failed, ec}};
    // With runner /usr/bin/wine, program /games/a.exe and argument -w, the list becomes
    // /usr/bin/wine, /games/a.exe, -w.
    argv.push_back(executable.string());
  }
  argv.push_back(program.string());
  argv.insert(argv.end(), details.arguments.begin(), details.arguments.end());

  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  // These pointers lead into the strings of argv, which must not change until the spawn has
  // returned.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  std::vector<std::string> environment;
  std::vector<char*> raw_environment;
  // Without changes the child gets this process's environment directly. Otherwise envp points into
  // the two vectors above, declared outside the block so that they live until the spawn.
  char** envp = environ;
  if (!details.environment.empty()) {
    environment = child_environment(details.environment);
    raw_environment.reserve(environment.size() + 1);
    for (auto& entry : environment) raw_environment.push_back(entry.data());
    raw_environment.push_back(nullptr);
    envp = raw_environment.data();
  }

  SpawnSetup setup;
  if (int e = setup.prepare(details.working_directory, details.output)) return records::Err{failure(e)};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int e = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attr(), raw.data(), envp);
  if (e != 0) {
    if (through_runner)
      return records::Err{SpawnError{SpawnError::Kind::Failed, std::error_code(e, std::generic_category())}};
    return records::Err{failure(e)};
  }
  return std::make_unique<ChildProcess>(pid);
}

}  // namespace host
