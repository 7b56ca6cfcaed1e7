// Finding the chat app's IPC socket: "discord-ipc-0" to "-9", each in the
// runtime folder, then in the Flatpak and Snap folders below it. The peer
// must run as this user: /tmp may be shared, and anyone could listen there.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/result.hpp"

namespace app::presence {

// An environment lookup (the process's own in the program, a map in tests).
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

// The socket paths in the order they are tried: for each digit 0 to 9, in
// the folders base, base/app/com.discordapp.Discord, base/snap.discord;
// base is the first set of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP, else /tmp.
std::vector<std::string> socket_paths(const Environment& environment);

struct ConnectFailure {
  int error = 0;      // errno of the attempt; 0 for a refused peer
  std::string text;   // the system's text, or "socket not owned by this user"
  bool busy() const;  // every instance is busy (EAGAIN)
};

// Connects to the first path that accepts a connection from a peer of this
// user, non-blocking; the descriptor (close-on-exec, non-blocking), or the
// last attempt's failure.
records::Result<int, ConnectFailure> connect_socket(const std::vector<std::string>& paths);

}  // namespace app::presence
