// The second-start guard: one running copy per identifier and user.
//
// The folder (mode 0700, owned by the user) holds a lock file held by the
// running copy for its whole life and a Unix socket it listens on. A second
// copy finds the lock taken, sends its argument list and working folder
// over the socket, waits for the acknowledgement and is done. A copy that
// starts while the running one dies takes the lock itself and becomes the
// running copy, so exactly one remains.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "records/result.hpp"

namespace shell {

struct SecondStart {
  std::vector<std::string> args;
  std::string working_folder;
};

enum class GuardError {
  FolderUnusable,
  FolderNotPrivate,
  LockFailed,
  SocketFailed,
  PathTooLong,
  NoAnswer,
};

std::string_view message(GuardError error);

// The wire form of a hand-over: "QMI1", a 32-bit count, then each text as a
// 32-bit length and its bytes (little-endian); the working folder first.
std::string encode_second_start(const SecondStart& start);
// nullopt for a malformed or oversized message.
std::optional<SecondStart> decode_second_start(std::string_view bytes);

class InstanceGuard {
 public:
  // Called on the guard's own thread for every hand-over; it must not block
  // for long (the shell queues it to the main thread).
  using OnSecondStart = std::function<void(SecondStart)>;

  struct Forwarded {};
  using Outcome = std::variant<std::unique_ptr<InstanceGuard>, Forwarded>;

  // Becomes the running copy (a guard that listens until destroyed), or
  // hands `mine` to the running copy (Forwarded). Bounded: gives up with
  // NoAnswer after about `patience_ms`.
  static records::Result<Outcome, GuardError> acquire(const std::string& folder, const SecondStart& mine,
                                                      OnSecondStart on_second_start, int patience_ms = 5000);

  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

 private:
  InstanceGuard(int lock_fd, int listen_fd, int stop_read, int stop_write, std::string socket_path,
                OnSecondStart on_second_start);
  void serve();

  int lock_fd_;
  int listen_fd_;
  int stop_read_;
  int stop_write_;
  std::string socket_path_;
  OnSecondStart on_second_start_;
  std::thread thread_;
};

}  // namespace shell
