/*
 * Reads and rewrites the JSON file of administered servers. Each change goes through change_list,
 * which loads the whole list, edits it in memory and replaces the file, so two changes at once
 * could lose one unless the caller holds a lock around the call. load_list separates a file that
 * cannot be read, which stops the change, from damaged content, which is moved aside so that a
 * fresh list can take its place. The path of a moved file travels back with the result so that the
 * player can be told.
 */
#include "app/admin/list.hpp"

#include <system_error>

#include "app/logs/event.hpp"
#include "host/atomic_file.hpp"
#include "host/small_file.hpp"
#include "records/echo.hpp"
#include "records/json/json.hpp"

namespace app::admin {

namespace {

constexpr std::string_view target = "quillmar_app::admin";
// About a hundred bytes a server: a larger file is not one of ours.
constexpr std::size_t max_list_bytes = 4u * 1024u * 1024u;

// Appends to the file name itself, with no directory separator: n = 1 gives
// "admin-servers.json.bad" and n = 2 gives "admin-servers.json.bad.2".
std::filesystem::path aside_name(const std::filesystem::path& path, int n) {
  std::filesystem::path aside = path;
  aside += std::string(set_aside_suffix);
  if (n > 1) aside += "." + std::to_string(n);
  return aside;
}

// Moves a damaged list to the first free set-aside name; an earlier
// set-aside copy is never replaced.
records::Result<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path) {
  // This text stands when the loop runs through all 20 names and finds each one taken.
  std::string last = "no free name to move it to";
  for (int n = 1; n <= max_set_aside; ++n) {
    auto aside = aside_name(path, n);
    auto moved = host::move_without_replacing(path, aside);
    if (moved) return aside;
    // Only a taken name is worth another try. Another error, such as a refused permission, would
    // most likely meet the next name too, so it ends the loop and gives its reason.
    if (moved.error().io == std::errc::file_exists) continue;
    last = moved.error().io ? moved.error().io.message() : std::string("the move failed");
    break;
  }
  return records::Err{std::move(last)};
}

}  // namespace

// An oversized file and one that does not parse both leave their reason in problem and go on to
// set_aside; the other outcomes return early.
records::Result<ListRead, ListUnreadable> load_list(const std::filesystem::path& path) {
  auto bytes = host::read_small_file(path, max_list_bytes);
  std::string problem;
  if (!bytes) {
    if (bytes.error().missing()) return ListRead{};
    // TooLarge is a verdict on the content, so it counts as damage. Other read problems return
    // here and never reach the move.
    if (bytes.error().problem != host::SmallFileProblem::TooLarge) {
      // The system's refusal says nothing about the content: leave it be.
      app::logs::warn(target, "the list of administered servers could not be read; it was left as it is",
                      {{"error", bytes.error().reason()}, {"path", path.string()}});
      return records::Err{ListUnreadable{bytes.error().reason()}};
    }
    problem = bytes.error().reason();
  } else if (auto file = records::json::read_text<records::ListFile>(*bytes)) {
    return ListRead{std::move(file->servers), std::nullopt};
  } else {
    problem = records::echo(file.error());
  }
  auto aside = set_aside(path);
  if (!aside) {
    app::logs::warn(target, "the list of administered servers is damaged and could not be moved aside",
                    {{"error", problem + "; " + aside.error()}, {"path", path.string()}});
    // The damaged file is still in place, so this has to be an error: an empty list returned here
    // would let the next save replace it.
    return records::Err{
        ListUnreadable{"it is damaged (" + problem + ") and could not be moved aside: " + aside.error()}};
  }
  app::logs::warn(target, "the list of administered servers is damaged; moved aside",
                  {{"error", problem}, {"path", aside->string()}});
  return ListRead{{}, std::move(*aside)};
}

records::Result<void, std::string> save_list(const std::filesystem::path& path,
                                             const std::vector<records::AdminServer>& servers) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, which leaves no folder to create, so it is refused
  // before anything is written.
  if (folder.empty()) return records::Err{std::string("the admin list has no directory")};
  if (const auto ec = host::create_folders(folder)) return records::Err{ec.message()};
  auto replaced = host::replace_file_atomically(path, records::admin_list_text(servers), host::private_file_mode);
  if (!replaced) {
    return records::Err{replaced.error().io ? replaced.error().io.message()
                                            : std::string("the file could not be replaced")};
  }
  return {};
}

namespace {

// Runs change on the loaded servers between one load and one save. A failed load returns before
// the save, which is what keeps an unreadable file from being overwritten with a shorter list.
template <class Change>
records::Result<std::optional<std::filesystem::path>, ListChangeError> change_list(const std::filesystem::path& path,
                                                                                   Change change) {
  using Kind = ListChangeError::Kind;
  auto read = load_list(path);
  if (!read) return records::Err{ListChangeError{Kind::Unreadable, std::move(read.error().reason)}};
  change(read->servers);
  auto saved = save_list(path, read->servers);
  if (!saved) return records::Err{ListChangeError{Kind::Unsaved, std::move(saved.error())}};
  return std::move(read->set_aside);
}

}  // namespace

records::Result<std::optional<std::filesystem::path>, ListChangeError> upsert_server(
    const std::filesystem::path& path, const records::AdminServer& server) {
  // Only the first entry with this address is renamed. The lambda may hold server by reference
  // because change_list runs it before returning.
  return change_list(path, [&server](std::vector<records::AdminServer>& servers) {
    for (auto& entry : servers) {
      if (entry.address == server.address) {
        entry.name = server.name;
        return;
      }
    }
    servers.push_back(server);
  });
}

records::Result<std::optional<std::filesystem::path>, ListChangeError> drop_server(const std::filesystem::path& path,
                                                                                   std::string_view address) {
  // An address that is not listed removes nothing and still counts as success, so dropping the
  // same server twice is no error.
  return change_list(path, [address](std::vector<records::AdminServer>& servers) {
    std::erase_if(servers, [&](const records::AdminServer& s) { return s.address == address; });
  });
}

}  // namespace app::admin
