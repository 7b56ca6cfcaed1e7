// The list file "admin-servers.json": addresses and names, never a password.
//
// A missing file is an empty list, silently. A file whose content does not
// read as a list (or is far too large to be one) is damaged: it is moved
// aside, without replacing anything, to "admin-servers.json.bad" (or, when
// that name is taken by an earlier damaged list, ".bad.2", ".bad.3", ...),
// with a warning, and the list is then empty. A file that the system does
// not let us read (permission denied, not a regular file, an input/output
// error) is not damaged: it stays where it is, untouched, and the read
// fails with the system's reason, so that no later write can replace it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/admin.hpp"
#include "records/result.hpp"

namespace app::admin {

inline constexpr std::string_view list_file_name = "admin-servers.json";
inline constexpr std::string_view set_aside_suffix = ".bad";
// The most set-aside copies kept side by side (".bad", ".bad.2" .. ".bad.N").
inline constexpr int max_set_aside = 20;

struct ListRead {
  std::vector<records::AdminServer> servers;
  // Where a damaged list was moved by this read, if it was.
  std::optional<std::filesystem::path> set_aside;
};

// Why the list could not be read (the system's reason, or why a damaged
// list could not be moved aside); the file is as it was.
struct ListUnreadable {
  std::string reason;
};

// Why a change of the list did not happen: the list could not be read (the
// file is as it was), or the new list could not be saved.
struct ListChangeError {
  enum class Kind : std::uint8_t { Unreadable, Unsaved };
  Kind kind = Kind::Unsaved;
  std::string text;
};

records::Result<ListRead, ListUnreadable> load_list(const std::filesystem::path& path);
// Creates the folder, then replaces the file atomically ("v" is 1).
records::Result<void, std::string> save_list(const std::filesystem::path& path,
                                             const std::vector<records::AdminServer>& servers);

// One read, change and write of the list; the caller holds the list lock.
// A list that cannot be read is not written. Each gives where a damaged
// list was moved aside by its read, if it was.
// Adds the server at the end, or renames it in place when listed.
records::Result<std::optional<std::filesystem::path>, ListChangeError> upsert_server(
    const std::filesystem::path& path, const records::AdminServer& server);
// Drops every entry of this exact address and writes the list back.
records::Result<std::optional<std::filesystem::path>, ListChangeError> drop_server(const std::filesystem::path& path,
                                                                                   std::string_view address);

}  // namespace app::admin
