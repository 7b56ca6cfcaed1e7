// Where a copy may go and where it is suggested to go, and which folders of
// a game folder refuse writes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/installation_copy/copy_error.hpp"
#include "records/installation.hpp"
#include "records/result.hpp"

namespace platform::installation_copy {

// The write probe of a folder (platform::engine::probe_writable unless a
// test gives another).
using WriteProbe = std::function<records::Result<void, std::error_code>(const std::filesystem::path&)>;
// Whether something is at a path (a look that follows links and fails counts
// as nothing there).
using PathTaken = std::function<bool(const std::filesystem::path&)>;
// An environment variable's value; none when it is not set at all.
using Environment = std::function<std::optional<std::string>(const char* name)>;

records::Result<void, std::error_code> probe_folder(const std::filesystem::path& folder);
bool path_taken(const std::filesystem::path& path);
std::optional<std::string> system_environment(const char* name);

// The last component of a path, a trailing separator not counting; none for
// a path without one (the file system's root).
std::optional<std::string> final_component(const std::filesystem::path& path);

// The folders the program writes into that refuse writes, in probe order:
// the root, each product's data folder, then ".quillmar-engines" when it is
// a folder. A refusal is EACCES, EPERM or EROFS; any other probe failure
// stops at that folder with CopyError::WriteCheck.
records::Result<std::vector<std::filesystem::path>, CopyError> protected_game_dirs(
    const records::Installation& installation, const WriteProbe& probe = probe_folder);

// parent/name when nothing is there, else the first free "name (n)" for n
// from 2 to 9999, else parent/"MOHAA copy {pid}" without a look.
std::filesystem::path unique_copy_folder(const std::filesystem::path& parent, std::string_view name,
                                         const PathTaken& taken = path_taken);

// A free folder under `parent` named after the source's last component
// ("MOHAA" when it has none).
std::filesystem::path copy_destination_under(const std::filesystem::path& source, const std::filesystem::path& parent,
                                             const PathTaken& taken = path_taken);

// The suggested destination: a free folder under the home's "Games" (home
// from USERPROFILE, or HOME when that is not set at all), when the home
// and an existing "Games" accept writes; none otherwise.
std::optional<std::filesystem::path> default_copy_destination(const std::filesystem::path& root,
                                                              const Environment& environment = system_environment,
                                                              const WriteProbe& probe = probe_folder,
                                                              const PathTaken& taken = path_taken);

// Refuses a destination with a ".." component (or a leading "."), without a
// parent or an existing folder above it, or whose nearest existing ancestor
// lies in the (canonical) source root.
records::Result<void, CopyError> check_copy_destination(const std::filesystem::path& source_root,
                                                        const std::filesystem::path& destination);

}  // namespace platform::installation_copy
