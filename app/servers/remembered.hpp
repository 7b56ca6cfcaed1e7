// The remembered master lists: for each game, the endpoints the master
// listed the last time it answered, kept in "remembered-servers.json" in the
// per-user data folder so that a sweep can still probe them when the master
// cannot be asked.
//
// One lock, held by the one registered store, covers every read and every
// read-change-replace, so two browses that finish together cannot drop each
// other's fresh list. A file that exists but cannot be read or understood is
// never overwritten in place: the next store first moves it aside to
// "remembered-servers.json.bad" (replacing an older one) and logs a warning.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/enums.hpp"
#include "records/remembered_servers.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace app::servers {

inline constexpr std::string_view remembered_file_name = "remembered-servers.json";
inline constexpr std::string_view set_aside_suffix = ".bad";

// The registered store: the full path of the file, none when the data folder
// was not available at start (then nothing is read or written).
class RememberedServers {
 public:
  explicit RememberedServers(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  RememberedServers(const RememberedServers&) = delete;
  RememberedServers& operator=(const RememberedServers&) = delete;

  const std::optional<std::filesystem::path>& path() const { return path_; }
  std::mutex& lock() const { return lock_; }

 private:
  std::optional<std::filesystem::path> path_;
  mutable std::mutex lock_;
};

// The file's record; an empty one (v 0, no games) when there is no path or
// the file is missing, unreadable or not understood.
records::RememberedFile read_remembered_file(const RememberedServers& store);

// The game's remembered endpoints, in stored order; texts that do not read
// as IPv4 socket addresses are skipped.
std::vector<records::ServerEndpoint> remembered_master_list(const RememberedServers& store, records::TargetGame game);

// Replaces the game's list with `endpoints`, keeping the other games' lists
// as read. Fails with the system's text (or "the remembered list has no
// directory"); the previous file then stays whole.
records::Result<void, std::string> remember_master_list(const RememberedServers& store, records::TargetGame game,
                                                        std::span<const records::ServerEndpoint> endpoints);

}  // namespace app::servers
