#include "shell/gtk/engine_processes.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace shell::gtk {

namespace {

constexpr int kMaxProcesses = 1 << 20;

}  // namespace

// Each stat line is "pid (name) state parent ...": the name may hold
// anything, so the fields after it are read from its last ')'.
std::vector<EngineProcess> engine_processes(pid_t parent) {
  std::vector<EngineProcess> found;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return found;
  for (int guard = 0; guard < kMaxProcesses; ++guard) {
    const char* entry = g_dir_read_name(proc);
    if (!entry) break;
    char* end = nullptr;
    long pid = std::strtol(entry, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream file(std::string("/proc/") + entry + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto open = stat.find(" (");
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    long of = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &of) != 2 || of != long(parent)) continue;
    std::string name = stat.substr(open + 2, close - open - 2);
    if (name.rfind("WebKit", 0) != 0) continue;
    found.push_back({pid_t(pid), std::move(name), state == 'Z'});
  }
  g_dir_close(proc);
  return found;
}

}  // namespace shell::gtk
