// The OpenMoHAA install receipt, ".quillmar-openmohaa.json" in a game
// folder: written after an install or update, and read to tell whether the
// client program in the folder is still the release the program installed
// (absent, current, another known release, or unknown).
//
// The receipt and the client come from the folder, which anyone may have
// changed: the receipt is read only up to 1 MiB (a larger one reads as
// unknown), and the client is hashed only when it is a regular file, opened
// without blocking, so a pipe named like the client never stalls a status.
#pragma once

#include <filesystem>
#include <string>

#include "core/platform/openmohaa/release.hpp"
#include "records/engine_status.hpp"
#include "records/result.hpp"

namespace app::engines::openmohaa {

inline constexpr std::string_view receipt_name = ".quillmar-openmohaa.json";
inline constexpr std::size_t max_receipt_bytes = 1024 * 1024;

// The client program of the target: "openmohaa.exe" for the Windows
// targets, "openmohaa" for the others, directly in the game folder.
std::string_view client_program_name(host::ReleaseTarget target);

// The receipt's text for the release and the client's digest.
records::Result<std::string, std::string> receipt_text(const core::platform::openmohaa::SelectedRelease& release,
                                                       const std::string& client_sha256);

// Writes the receipt; the failure's text otherwise (the folder's files are
// then as they were, or the receipt is left unreadable).
records::Result<void, std::string> write_receipt(const std::filesystem::path& game_root, host::ReleaseTarget target,
                                                 const core::platform::openmohaa::SelectedRelease& release);

// What the folder holds compared with the offered release. Never fails.
records::OpenMohaaInstalledBuild read_installed_build(const std::filesystem::path& game_root,
                                                      host::ReleaseTarget target,
                                                      const core::platform::openmohaa::SelectedRelease& offered);

}  // namespace app::engines::openmohaa
