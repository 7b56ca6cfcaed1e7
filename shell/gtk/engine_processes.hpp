// The web engine's helper processes (WebKitNetworkProcess, WebKitWebProcess,
// ...) that a given process started, as /proc lists them. The program's end
// waits for its own; the shell's tests find and kill them with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace shell::gtk {

struct EngineProcess {
  pid_t pid = 0;
  std::string name;    // the kernel's name for it, cut to 15 bytes
  bool ended = false;  // it has ended and waits to be reaped
};

// The helpers whose parent is `parent`, in /proc's order; empty when /proc
// cannot be read. Tests pass a proc file system of their own.
std::vector<EngineProcess> engine_processes(pid_t parent, const std::string& proc_root = "/proc");

}  // namespace shell::gtk
