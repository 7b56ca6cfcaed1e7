// Removing a package the program installed: its file and its record item go
// together. The file is first moved aside to a locked temporary of ours, then
// the record is changed (atomically), then the temporary is deleted; when the
// record cannot be written the file goes back. A removal killed in between
// is finished at the next start or the next look at the record
// (app/installed/interrupted), so the player sees either the item with its
// file or neither. When the package displaced
// the game's own file, that file is put back in the same step that moves the
// package aside wherever the two share a name, so the game is never left
// without it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/atomic_file.hpp"
#include "records/installed_content.hpp"
#include "records/result.hpp"

namespace app::installed {

// Why a removal did not happen; the file and the record are as they were.
struct Removal {
  enum class Kind : std::uint8_t {
    Changed,       // the file is not the one installed
    ReadFailed,    // it could not be read for its digest
    NotRecorded,   // the record no longer holds the item
    RecordFailed,  // the record could not be rewritten
    DeleteFailed,  // the file could not be deleted
  };
  Kind kind = Kind::Changed;
  std::string text;
};
inline constexpr std::string_view changed_message =
    "This file changed since Quillmar installed it, so Quillmar left it in place.";

// Whether the item's file is still the one installed: its name is the
// item's (ASCII case aside) and its SHA-256 the recorded one.
records::Result<void, Removal> check_unchanged(const records::InstalledItem& item);

struct Removed {
  bool restored = false;  // the game's own file is back in place
};

// Removes the item's file and its record item when the file is unchanged,
// and puts back the game's own file it displaced, if any (never over a file
// that is there; a displaced file that cannot go back stays aside, with a
// WARN). Runs under the record's change lock.
records::Result<Removed, Removal> remove_recorded(const std::filesystem::path& record,
                                                  const records::InstalledItem& item,
                                                  host::FileOps& ops = host::system_file_ops());

}  // namespace app::installed
