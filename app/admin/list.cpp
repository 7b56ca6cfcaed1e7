#include "app/admin/list.hpp"

#include <cstdio>
#include <system_error>

#include "app/logs/event.hpp"
#include "host/atomic_file.hpp"
#include "host/small_file.hpp"
#include "records/json/json.hpp"

namespace app::admin {

namespace {

constexpr std::string_view target = "quillmar_app::admin";
// About a hundred bytes a server: a larger file is not one of ours.
constexpr std::size_t max_list_bytes = 4u * 1024u * 1024u;

}  // namespace

std::vector<records::AdminServer> load_list(const std::filesystem::path& path) {
  auto bytes = host::read_small_file(path, max_list_bytes);
  std::string problem;
  if (!bytes) {
    if (bytes.error().missing()) return {};
    problem = bytes.error().text();
  } else if (auto file = records::json::read_text<records::ListFile>(*bytes)) {
    return std::move(file->servers);
  } else {
    problem = file.error();
  }
  std::error_code kind_error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, kind_error))) {
    std::filesystem::path aside = path;
    aside += std::string(set_aside_suffix);
    std::error_code moved;
    std::filesystem::rename(path, aside, moved);
    if (moved) {
      app::logs::warn(target, "the list of administered servers could not be read nor moved aside",
                      {{"error", problem}, {"path", path.string()}});
    } else {
      app::logs::warn(target, "the list of administered servers could not be read; moved aside",
                      {{"error", problem}, {"path", aside.string()}});
    }
  } else {
    app::logs::warn(target, "the list of administered servers could not be read",
                    {{"error", problem}, {"path", path.string()}});
  }
  return {};
}

records::Result<void, std::string> save_list(const std::filesystem::path& path,
                                             const std::vector<records::AdminServer>& servers) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return records::Err{std::string("the admin list has no directory")};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return records::Err{ec.message()};
  auto replaced = host::replace_file_atomically(path, records::admin_list_text(servers));
  if (!replaced) {
    return records::Err{replaced.error().io ? replaced.error().io.message()
                                            : std::string("the file could not be replaced")};
  }
  return {};
}

records::Result<void, std::string> upsert_server(const std::filesystem::path& path,
                                                 const records::AdminServer& server) {
  auto servers = load_list(path);
  bool found = false;
  for (auto& entry : servers) {
    if (entry.address == server.address) {
      entry.name = server.name;
      found = true;
      break;
    }
  }
  if (!found) servers.push_back(server);
  return save_list(path, servers);
}

records::Result<void, std::string> drop_server(const std::filesystem::path& path, std::string_view address) {
  auto servers = load_list(path);
  std::erase_if(servers, [&](const records::AdminServer& s) { return s.address == address; });
  return save_list(path, servers);
}

}  // namespace app::admin
