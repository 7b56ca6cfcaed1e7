// What one wake-up by a datagram costs this machine now: the floor under
// the CPU of a sweep, which wakes its thread at every reply. Another
// process sends a datagram every 3 ms and waits for its answer; this thread
// waits in epoll_wait, takes the datagram and answers it. The figure is this
// thread's CPU time over the datagrams taken. It moves with the machine's
// state (a virtual machine's idle processors, the host's load), and the
// CPU of a browse moves with it.
#pragma once

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "host/unique_fd.hpp"

namespace bench {

// Microseconds of CPU for each wake-up, over `count` of them; nothing when
// the sockets or the other process could not be made.
inline std::optional<double> wake_up_cost(int count = 300) {
  const auto bound_loopback = [] {
    host::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      fd.reset();
    return std::pair{std::move(fd), address};
  };
  const auto [here, here_address] = bound_loopback();
  const auto [there, there_address] = bound_loopback();
  if (!here || !there) return std::nullopt;
  const host::UniqueFd set(::epoll_create1(EPOLL_CLOEXEC));
  epoll_event event{};
  event.events = EPOLLIN;
  if (!set || ::epoll_ctl(set.get(), EPOLL_CTL_ADD, here.get(), &event) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    timeval answer_bound{0, 100000};
    ::setsockopt(there.get(), SOL_SOCKET, SO_RCVTIMEO, &answer_bound, sizeof answer_bound);
    char byte = 0;
    const timespec gap{0, 3000000};
    for (int i = 0; i <= count; ++i) {
      ::nanosleep(&gap, nullptr);
      const char sent = i == count ? 'q' : 'x';
      ::sendto(there.get(), &sent, 1, 0, reinterpret_cast<const sockaddr*>(&here_address), sizeof here_address);
      if (i < count) ::recv(there.get(), &byte, 1, 0);
    }
    ::_exit(0);
  }
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  int taken = 0;
  for (int i = 0; i <= count; ++i) {
    epoll_event ready{};
    if (::epoll_wait(set.get(), &ready, 1, 1000) <= 0) break;
    char byte = 0;
    if (::recv(here.get(), &byte, 1, 0) != 1 || byte == 'q') break;
    ++taken;
    ::sendto(here.get(), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&there_address), sizeof there_address);
  }
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (taken == 0) return std::nullopt;
  const auto micros = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
  };
  return (micros(after.ru_utime) + micros(after.ru_stime) - micros(before.ru_utime) - micros(before.ru_stime)) / taken;
}

}  // namespace bench
