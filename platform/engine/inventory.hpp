// The read side of the engine manager: what a game folder holds of each
// engine (the original game, OpenMoHAA, Reborn), which engine was last
// selected, and which engine a session runs.
//
// The folder came from anywhere: the names in its state file are trusted
// only when they are plain relative paths inside their stash folder, and
// only regular files are opened, so that nothing here reads outside the
// folder or blocks on a pipe or device.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/reborn/reborn_packages.hpp"
#include "host/profile.hpp"
#include "platform/engine/engine_error.hpp"
#include "platform/engine/launch_layout.hpp"
#include "records/engine_inventory.hpp"
#include "records/result.hpp"

namespace platform::engine {

using records::EngineInventory;
using records::RebornBuild;

// The game programs, always examined in this order.
inline constexpr std::array<std::string_view, 3> game_program_names{"MOHAA.exe", "moh_spearhead.exe",
                                                                    "moh_breakthrough.exe"};

// "openmohaa.exe" on Windows, "openmohaa" elsewhere.
std::string_view openmohaa_program_name(EnginePlatform platform);

// The SHA-256 of a regular file as 64 lower-case hexadecimal digits; the
// file-system error naming the file otherwise.
records::Result<std::string, EngineError> file_sha256(const std::filesystem::path& path);

// Whether a receipt key is a plain relative path: not empty, not absolute,
// no drive letter, no empty, "." or ".." component (separators "/" or "\"),
// no control character.
bool is_plain_relative_path(std::string_view key);

// What the folder holds. Never fails: a state file that does not read counts
// as none, a program that cannot be hashed has no digest.
EngineInventory inspect_engine_state(const std::filesystem::path& game_folder, EnginePlatform platform,
                                     const core::platform::reborn::RebornPackages& reborn);

// The inventory for the host's platform.
EngineInventory engine_inventory(const std::filesystem::path& game_folder, const host::HostProfile& profile,
                                 const core::platform::reborn::RebornPackages& reborn);

// The engine to run: the request when given, else the saved selection, else
// the one installed engine; see the texts of `EngineError`.
records::Result<EngineChoice, EngineError> resolve_engine(const std::filesystem::path& game_folder,
                                                          std::optional<EngineChoice> request,
                                                          const EngineCapabilities& capabilities,
                                                          const core::platform::reborn::RebornPackages& reborn);

// The inventory's compact JSON.
std::string serialize_engine_inventory(const EngineInventory& inventory);

// An engine as a JSON string value ("original", "openmohaa", "reborn").
records::json::Value engine_choice_to_value(EngineChoice engine);

// An engine by its name, exactly "original", "openmohaa" or "reborn";
// "unknown variant `{name}`, expected one of `original`, `openmohaa`, `reborn`".
records::Result<EngineChoice, std::string> match_engine_choice_name(std::string_view name);

// An engine from buffered content (an analytics property): its name, or its
// variant index 0, 1 or 2.
records::Result<EngineChoice, std::string> deserialize_engine_choice_value(const records::json::Value& value);

}  // namespace platform::engine
