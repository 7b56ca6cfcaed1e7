// The list file "admin-servers.json": addresses and names, never a password.
// A file that does not read is moved aside to "admin-servers.json.bad"
// (with a warning) before it is taken as empty, so that the next write
// cannot drop what it held; a missing file is an empty list, silently.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/admin.hpp"
#include "records/result.hpp"

namespace app::admin {

inline constexpr std::string_view list_file_name = "admin-servers.json";
inline constexpr std::string_view set_aside_suffix = ".bad";

std::vector<records::AdminServer> load_list(const std::filesystem::path& path);
// Creates the folder, then replaces the file atomically ("v" is 1).
records::Result<void, std::string> save_list(const std::filesystem::path& path,
                                             const std::vector<records::AdminServer>& servers);

// One read, change and write of the list; the caller holds the list lock.
// Adds the server at the end, or renames it in place when listed.
records::Result<void, std::string> upsert_server(const std::filesystem::path& path, const records::AdminServer& server);
// Drops every entry of this exact address and writes the list back.
records::Result<void, std::string> drop_server(const std::filesystem::path& path, std::string_view address);

}  // namespace app::admin
