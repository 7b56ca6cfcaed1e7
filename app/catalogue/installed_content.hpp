// What the program installed into a session's game folder: the listing of
// the install record's packages that still lie in the session's content
// folders, and the guarded removal of one of them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/catalogue/install_records.hpp"
#include "app/session/session.hpp"
#include "host/atomic_file.hpp"
#include "records/installed_content.hpp"
#include "records/result.hpp"
#include "records/session.hpp"
#include "records/telemetry_event.hpp"

namespace app::catalogue {

inline constexpr std::string_view no_record_message = "Quillmar cannot read its list of installs.";
inline constexpr std::string_view not_installed_message = "Quillmar did not install this in your game folder.";
inline constexpr std::string_view delete_failed_prefix = "Quillmar could not delete it: ";
inline constexpr std::string_view record_failed_prefix =
    "Quillmar could not update its list of installs, so it left the file in place: ";

// The record's packages in the session's content folders, newest first; no
// record (or none readable) lists nothing. Fails only with the session's text.
records::Result<records::InstalledPayload, std::string> list_installed(
    const std::optional<std::filesystem::path>& record, const records::Session& session,
    const session::SessionContext& context);

// Removes the last recorded package of that name (ASCII case ignored) in the
// session's content folders when its bytes are still the installed ones:
// drops it from the record, deletes it (or, when it displaced the game's own
// file, puts that file back over it) and reports content_removed to
// `report`. A record that cannot be rewritten fails the removal with the
// file left in place. The outcome's state is "present" when the game's own
// file came back, else "available".
records::Result<RemovalOutcome, std::string> remove_installed(
    const std::optional<std::filesystem::path>& record, const records::Session& session, std::string_view filename,
    const session::SessionContext& context, const std::function<void(records::TelemetryEvent)>& report,
    host::FileOps& ops = host::system_file_ops());

}  // namespace app::catalogue
