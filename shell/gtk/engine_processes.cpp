#include "shell/gtk/engine_processes.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace shell::gtk {

namespace {

constexpr int max_processes = 1 << 20;

}  // namespace

// Each stat line is "pid (name) state parent ...": the name may hold
// anything, so the fields after it are read from its last ')'. Any process
// of the system may end between the listing, the open and the read of its
// stat (the read then fails with "No such process"): that one is skipped.
std::vector<EngineProcess> engine_processes(pid_t parent, const std::string& proc_root) {
  std::vector<EngineProcess> found;
  GDir* proc = g_dir_open(proc_root.c_str(), 0, nullptr);
  if (!proc) return found;
  for (int guard = 0; guard < max_processes; ++guard) {
    const char* entry = g_dir_read_name(proc);
    if (!entry) break;
    char* end = nullptr;
    long pid = std::strtol(entry, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string path = proc_root + "/" + entry + "/stat";
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) continue;
    std::string stat(contents, length);
    g_free(contents);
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
