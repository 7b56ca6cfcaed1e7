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

namespace bench {

// Microseconds of CPU for each wake-up, over `count` of them; nothing when
// the sockets or the other process could not be made.
inline std::optional<double> wake_up_cost(int count = 300) {
  const auto bound_loopback = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  const auto address_of = [](int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return address;
  };
  const int here = bound_loopback();
  const int there = bound_loopback();
  if (here < 0 || there < 0) {
    if (here >= 0) ::close(here);
    if (there >= 0) ::close(there);
    return std::nullopt;
  }
  const sockaddr_in here_address = address_of(here);
  const sockaddr_in there_address = address_of(there);
  const pid_t pid = ::fork();
  if (pid == 0) {
    timeval answer_bound{0, 100000};
    ::setsockopt(there, SOL_SOCKET, SO_RCVTIMEO, &answer_bound, sizeof answer_bound);
    char byte = 0;
    const timespec gap{0, 3000000};
    for (int i = 0; i <= count; ++i) {
      ::nanosleep(&gap, nullptr);
      const char sent = i == count ? 'q' : 'x';
      ::sendto(there, &sent, 1, 0, reinterpret_cast<const sockaddr*>(&here_address), sizeof here_address);
      if (i < count) ::recv(there, &byte, 1, 0);
    }
    ::_exit(0);
  }
  std::optional<double> cost;
  const int set = pid > 0 ? ::epoll_create1(EPOLL_CLOEXEC) : -1;
  epoll_event event{};
  event.events = EPOLLIN;
  if (set >= 0 && ::epoll_ctl(set, EPOLL_CTL_ADD, here, &event) == 0) {
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    int taken = 0;
    for (int i = 0; i <= count; ++i) {
      epoll_event ready{};
      if (::epoll_wait(set, &ready, 1, 1000) <= 0) break;
      char byte = 0;
      if (::recv(here, &byte, 1, 0) != 1 || byte == 'q') break;
      ++taken;
      ::sendto(here, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&there_address), sizeof there_address);
    }
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    const auto micros = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    const double used =
        micros(after.ru_utime) + micros(after.ru_stime) - micros(before.ru_utime) - micros(before.ru_stime);
    if (taken > 0) cost = used / taken;
  }
  if (set >= 0) ::close(set);
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(here);
  ::close(there);
  return cost;
}

}  // namespace bench
