/*
 * Stores a list of server endpoints per game in one JSON file. Reads and writes both go through
 * read_file, which tells a missing file, a readable one and an unusable one apart. A reader turns
 * an unusable file into a warning and an empty record, while the writer moves it aside before
 * storing. Writing reads the old record, swaps one game's entry and replaces the whole file, all
 * under the store's lock.
 */
#include "app/servers/remembered.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/logs/event.hpp"
#include "app/servers/address.hpp"
#include "host/atomic_file.hpp"
#include "host/small_file.hpp"
#include "records/json/json.hpp"

namespace app::servers {
namespace {

constexpr std::string_view log_target = "quillmar_app::servers";

// Far above any master list; a larger file is not one of ours.
constexpr std::size_t max_file_bytes = 32u * 1024u * 1024u;

// Missing and Unusable both leave the record empty, but only Unusable causes a warning and a move
// aside.
enum class FileState { Missing, Read, Unusable };

struct ReadOutcome {
  FileState state = FileState::Missing;
  records::RememberedFile file;
  std::string problem;  // why an unusable file could not be used
};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Reads the whole file through the small-file reader: a pipe, a device or a
// file past the cap is unusable at once, never waited on or read.
ReadOutcome read_file(const std::filesystem::path& path) {
  ReadOutcome out;
  auto bytes = host::read_small_file(path, max_file_bytes);
  if (!bytes) {
    // The outcome still has its defaults here, state Missing and an empty record, which is the
    // normal case before the first store.
    if (bytes.error().missing()) return out;
    out.state = FileState::Unusable;
    out.problem = bytes.error().text();
    return out;
  }
  auto parsed = records::json::read_text<records::RememberedFile>(*bytes);
  if (!parsed) {
    out.state = FileState::Unusable;
    out.problem = parsed.error();
    return out;
  }
  out.state = FileState::Read;
  out.file = std::move(*parsed);
  return out;
}

std::string atomic_error_text(const host::AtomicFileError& error) {
  // An error code that is not set would describe itself as success, so a fixed text takes its
  // place.
  return error.io ? error.io.message() : std::string("the file could not be replaced");
}

}  // namespace

records::RememberedFile read_remembered_file(const RememberedServers& store) {
  if (!store.path()) return {};
  // This mutex cannot be taken twice by one thread, which is why remember_master_list, already
  // holding it, calls read_file directly and not this function.
  std::lock_guard guard(store.lock());
  ReadOutcome read = read_file(*store.path());
  if (read.state == FileState::Unusable) {
    app::logs::warn(log_target, "the remembered master lists could not be read",
                    {{"error", read.problem}, {"path", store.path()->string()}});
  }
  return std::move(read.file);
}

std::vector<records::ServerEndpoint> remembered_master_list(const RememberedServers& store, records::TargetGame game) {
  std::vector<records::ServerEndpoint> endpoints;
  const records::RememberedFile file = read_remembered_file(store);
  const auto found = file.games.find(game);
  // A game that was never stored gives the same empty list as a missing file.
  if (found == file.games.end()) return endpoints;
  endpoints.reserve(found->second.size());
  for (const std::string& text : found->second) {
    if (auto endpoint = read_socket_address(text)) endpoints.push_back(*endpoint);
  }
  return endpoints;
}

records::Result<void, std::string> remember_master_list(const RememberedServers& store, records::TargetGame game,
                                                        std::span<const records::ServerEndpoint> endpoints) {
  if (!store.path()) return {};
  const std::filesystem::path& path = *store.path();
  std::lock_guard guard(store.lock());

  ReadOutcome current = read_file(path);
  records::RememberedFile file;
  // After a missing or unusable file the record starts empty, so the new file will hold this
  // game's list alone.
  if (current.state == FileState::Read) file = std::move(current.file);
  file.v = 1;
  std::vector<std::string> texts;
  texts.reserve(endpoints.size());
  for (const records::ServerEndpoint& endpoint : endpoints) {
    // The port is written from query_port, the same field that read_socket_address fills when the
    // text is read back, so an endpoint survives the round trip.
    texts.push_back(records::address_with_port(endpoint.address, endpoint.query_port));
  }
  // The game's old list is replaced as a whole, not merged; an empty span therefore stores an
  // empty list.
  file.games.insert_or_assign(game, std::move(texts));

  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return records::Err{std::string("the remembered list has no directory")};
  if (const auto ec = host::create_folders(folder)) return records::Err{ec.message()};

  // The text is made before anything on disk is moved, so a record that cannot be written leaves
  // the old file under its own name.
  auto text = records::json::write_compact(file);
  if (!text) return records::Err{text.error()};

  std::error_code kind_error;
  // symlink_status does not follow links, so a symbolic link under that name does not count as a
  // regular file and is not renamed.
  if (current.state == FileState::Unusable &&
      std::filesystem::is_regular_file(std::filesystem::symlink_status(path, kind_error))) {
    // Never overwrite what could not be read: it may still be worth having.
    // (Something other than a file under that name is refused by the
    // replacement below and left alone.)
    std::filesystem::path aside = path;
    aside += std::string(set_aside_suffix);
    // After this rename the old content exists only under the suffixed name, and stays there even
    // if the replacement below fails.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      return records::Err{"could not move the unreadable remembered list aside: " + system_text(errno)};
    }
    app::logs::warn(log_target, "the remembered master lists could not be read; moved aside",
                    {{"error", current.problem}, {"path", aside.string()}});
  }

  auto replaced = host::replace_file_atomically(path, *text, host::private_file_mode);
  if (!replaced) return records::Err{atomic_error_text(replaced.error())};
  return {};
}

}  // namespace app::servers
