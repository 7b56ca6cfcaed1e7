/*
 * Lets one copy of the program run per folder and passes later starts to it. Holding a file lock
 * decides who is the running copy; the winner listens on a socket beside the lock, and a loser
 * sends its arguments and working folder there and waits for an acknowledgement. The guard's own
 * thread reads, decodes and reports each such start. The lock outlives the socket at both ends: it
 * is taken before the socket is made and released after it is removed.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace shell {

std::string_view message(GuardError error) {
  switch (error) {
    case GuardError::FolderUnusable: return "the single-instance folder cannot be created";
    case GuardError::FolderNotPrivate: return "the single-instance folder is not private to this user";
    case GuardError::LockFailed: return "the single-instance lock cannot be taken";
    case GuardError::SocketFailed: return "the single-instance socket cannot be opened";
    case GuardError::PathTooLong: return "the single-instance socket path is too long";
    case GuardError::NoAnswer: return "the running copy did not answer";
  }
  return "single-instance error";
}

namespace {

constexpr std::string_view magic = "QMI1";
// Counts arguments only; the decoder allows one text more for the working folder.
constexpr std::uint32_t max_texts = 4096;
constexpr std::size_t max_message = 4u << 20;
constexpr int read_timeout_ms = 2000;
constexpr char ack = 'A';

void put_u32(std::string& out, std::uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 258 is written as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view& in, std::uint32_t& value) {
  if (in.size() < 4) return false;
  value = 0;
  // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and spoil the
  // higher bits.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

// Creates every missing component of `path` with mode 0700.
bool make_folders(const std::string& path) {
  // The search starts at 1 to skip the root slash. For "/a/b" it makes "/a", then finds no further
  // slash and makes the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    // EEXIST also covers a plain file of that name; check_private catches that for the last
    // component.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

records::Result<void, GuardError> check_private(const std::string& folder) {
  struct stat info {};
  // lstat reports a symlink as itself, so a link in place of the folder fails the directory test.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return records::Err{GuardError::FolderUnusable};
  }
  if (info.st_uid != geteuid()) return records::Err{GuardError::FolderNotPrivate};
  // Any group or other permission is taken away: 0755 leaves 055 under the mask, so the folder is
  // set to 0700.
  if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    return records::Err{GuardError::FolderNotPrivate};
  }
  return {};
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Equal length is refused too, because the copy below needs room for the closing zero byte.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // process. send may take only part, hence the loop.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer shuts its side, within `timeout_ms` in all.
std::optional<std::string> read_all(int fd, int timeout_ms, std::size_t cap) {
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[8192];
  while (true) {
    // The time left is worked out anew each round, so a peer that sends a byte now and then cannot
    // stretch the limit.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // Zero bytes means the peer finished sending. A peer that sent nothing gives an empty string,
    // not a failure.
    if (n == 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > cap) return std::nullopt;
  }
}

// Hands `message` to the running copy; true once it acknowledged.
bool forward(const std::string& socket_path, const std::string& message, int timeout_ms) {
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Shutting the write side is what ends read_all in the running copy; without it that copy would
  // wait until its timeout and drop the message.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && write_all(fd, message) &&
            shutdown(fd, SHUT_WR) == 0;
  if (ok) {
    auto answer = read_all(fd, timeout_ms, 16);
    // A connection closed without the acknowledgement gives an empty answer and counts as failure.
    ok = answer && answer->size() == 1 && (*answer)[0] == ack;
  }
  close(fd);
  return ok;
}

}  // namespace

std::string encode_second_start(const SecondStart& start) {
  std::string out(magic);
  // The working folder travels as the first text, hence the one extra. Folder "/a" with the
  // argument "x" gives count 2 and 19 bytes in all.
  put_u32(out, static_cast<std::uint32_t>(start.args.size() + 1));
  put_u32(out, static_cast<std::uint32_t>(start.working_folder.size()));
  out += start.working_folder;
  for (const auto& arg : start.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

std::optional<SecondStart> decode_second_start(std::string_view in) {
  if (in.size() > max_message || in.substr(0, magic.size()) != magic) return std::nullopt;
  in.remove_prefix(magic.size());
  std::uint32_t count = 0;
  if (!get_u32(in, count) || count == 0 || count > max_texts + 1) return std::nullopt;
  SecondStart start;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    // The length is compared with what is left before any copy, so a false length cannot read past
    // the end.
    if (!get_u32(in, length) || length > in.size()) return std::nullopt;
    std::string text(in.substr(0, length));
    in.remove_prefix(length);
    if (i == 0)
      start.working_folder = std::move(text);
    else
      start.args.push_back(std::move(text));
  }
  // Leftover bytes make the whole message invalid.
  if (!in.empty()) return std::nullopt;
  return start;
}

records::Result<InstanceGuard::Outcome, GuardError> InstanceGuard::acquire(const std::string& folder,
                                                                           const SecondStart& mine,
                                                                           OnSecondStart on_second_start,
                                                                           int patience_ms) {
  if (folder.empty() || folder.front() != '/' || !make_folders(folder)) {
    return records::Err{GuardError::FolderUnusable};
  }
  if (auto checked = check_private(folder); !checked) return records::Err{checked.error()};
  const std::string lock_path = folder + "/instance.lock";
  const std::string socket_path = folder + "/instance.sock";
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return records::Err{GuardError::PathTooLong};

  // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
  // lock after this copy ends. O_NOFOLLOW refuses a symlink in its place.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return records::Err{GuardError::LockFailed};
  const std::string message = encode_second_start(mine);
  constexpr int step_ms = 50;
  // With a patience of 100 there are at most three attempts, at waited 0, 50 and 100. Each tries
  // the lock first, so this start takes over if the other copy has ended meanwhile.
  for (int waited = 0;; waited += step_ms) {
    if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(lock_fd);
      return records::Err{GuardError::LockFailed};
    }
    if (forward(socket_path, message, patience_ms)) {
      close(lock_fd);
      return Outcome{Forwarded{}};
    }
    // The running copy is starting or ending: try again within the bound.
    if (waited >= patience_ms) {
      close(lock_fd);
      return records::Err{GuardError::NoAnswer};
    }
    usleep(step_ms * 1000);
  }

  // The lock is ours: a socket left by a copy that died is stale.
  unlink(socket_path.c_str());
  // Non-blocking, so that accept4 returns at once if a client leaves between poll and accept.
  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) {
    close(lock_fd);
    return records::Err{GuardError::SocketFailed};
  }
  // The mode is set before listen, and until listen no connection is accepted.
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(socket_path.c_str(), 0600) != 0 || listen(listen_fd, 16) != 0) {
    close(listen_fd);
    close(lock_fd);
    return records::Err{GuardError::SocketFailed};
  }
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) {
    close(listen_fd);
    close(lock_fd);
    return records::Err{GuardError::SocketFailed};
  }
  return Outcome{std::unique_ptr<InstanceGuard>(
      new InstanceGuard(lock_fd, listen_fd, stop[0], stop[1], socket_path, std::move(on_second_start)))};
}

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, int stop_read, int stop_write, std::string socket_path,
                             OnSecondStart on_second_start)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      stop_read_(stop_read),
      stop_write_(stop_write),
      socket_path_(std::move(socket_path)),
      on_second_start_(std::move(on_second_start)) {
  // Started in the body, once the descriptors and the handler are in place for serve. The thread
  // keeps `this`, so the object must not move.
  thread_ = std::thread([this] { serve(); });
}

// Waits for a request in progress, including its handler, so the guard must not be destroyed from
// inside on_second_start.
InstanceGuard::~InstanceGuard() {
  char byte = 0;
  // The byte wakes the poll in serve, which otherwise waits without limit.
  while (write(stop_write_, &byte, 1) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) thread_.join();
  // Still under the lock: after its release a new copy could have bound this path, and its socket
  // would be removed instead.
  unlink(socket_path_.c_str());
  close(listen_fd_);
  close(stop_read_);
  close(stop_write_);
  close(lock_fd_);  // releases the lock last, after the socket is gone
}

void InstanceGuard::serve() {
  while (true) {
    pollfd waiting[2] = {{listen_fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    int ready = poll(waiting, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Stopping comes before new clients when both are ready.
    if (ready < 0 || (waiting[1].revents & (POLLIN | POLLHUP))) return;
    if (!(waiting[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Only a process of this user reaches the 0700 folder; still, check.
    ucred peer{};
    socklen_t size = sizeof peer;
    bool same_user = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
    if (same_user) {
      // Clients are served one at a time, so a silent one holds up the others for at most this
      // timeout.
      auto bytes = read_all(fd, read_timeout_ms, max_message);
      std::optional<SecondStart> start;
      if (bytes) start = decode_second_start(*bytes);
      if (start) {
        if (on_second_start_) on_second_start_(std::move(*start));
        // Sent after the handler returns, so the other start learns that its message was handled,
        // not just received. Undecodable messages get no acknowledgement.
        write_all(fd, std::string_view(&ack, 1));
      }
    }
    close(fd);
  }
}

}  // namespace shell
