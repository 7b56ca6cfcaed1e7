// The Reborn package after its download: its bytes checked against the
// pinned size and digest, then read as a ZIP archive in memory into the
// game programs the overlay lays over the game folder.
//
// The archive reading is strict. The package must hold exactly the programs
// of its product set, each once, directly inside its one package folder
// ("mohreborn_<mod folder>/", letter case as published), and nothing else
// but folder entries. Entries must be stored or deflated and unencrypted;
// each one's CRC-32 is checked while it is read, and an entry made on Unix
// that is a symbolic link is refused although its name is expected.
// Nothing is written anywhere.
//
// `RebornError` covers the whole download, check and unpacking; its text is
// the one the user sees, with every entry name quoted so that control
// characters and backslashes show as escapes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/reborn/reborn_packages.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"

namespace core::platform::reborn {

// The largest package the download accepts, and the most one program of it
// may inflate to.
inline constexpr std::uint64_t max_reborn_archive_bytes = 8'388'608;
inline constexpr std::uint64_t max_reborn_program_bytes = 64ull * 1024 * 1024;

struct RebornError {
  enum class Kind : std::uint8_t {
    Client,      // the download client could not be built
    Download,    // transport failure (`source`)
    Staging,     // the download could not be written at `path` (`source`)
    HttpStatus,  // `number` = status
    Cancelled,
    TooLarge,           // `number` = announced or received bytes
    SizeDiffers,        // `number` = expected, `downloaded` = received
    DigestDiffers,      // `expected_digest`, `downloaded_digest`
    NotZip,             // the ZIP reader refused the archive or an entry
    EntryRead,          // reading an entry failed (CRC included)
    UnsafeEntry,        // `name` = raw entry name
    UnexpectedEntry,    // `name` = raw entry name
    DuplicateEntry,     // `name` = the name inside the package folder
    MissingExecutable,  // `name` = the program, lower case
  };
  Kind kind = Kind::NotZip;
  std::uint64_t number = 0;
  std::uint64_t downloaded = 0;
  std::string expected_digest{};
  std::string downloaded_digest{};
  std::string name{};
  std::error_code source{};      // travels with the error, in its text only for Staging
  std::filesystem::path path{};  // Staging

  bool operator==(const RebornError&) const = default;
};

// The text the user sees.
std::string message(const RebornError& error);

// The class of the failure for the install's answer and telemetry.
records::EngineFailureKind failure_kind(const RebornError& error);

// `text` as a quoted name: double quotes around it, backslash and double
// quote escaped with a backslash, tab, CR, LF and NUL as \t \r \n \0, other
// control characters (and bytes that are not UTF-8) as \u{hex}.
std::string quote_name(std::string_view text);

// One program of the package as the overlay writes it.
struct OverlayFile {
  std::string name;  // inside the package folder, letter case as archived
  std::vector<std::uint8_t> contents;
  std::string sha256;  // 64 lower-case hex digits

  bool operator==(const OverlayFile&) const = default;
};

// Size first (no digest is computed when it differs), then the SHA-256.
records::Result<void, RebornError> verify_reborn_archive(const RebornPackage& package,
                                                         std::span<const std::uint8_t> bytes);

// The archive's programs for `product_set`, in byte order of their
// lower-case names, without checking the bytes against the pins first.
records::Result<std::vector<OverlayFile>, RebornError> read_reborn_archive(std::uint8_t product_set,
                                                                           std::span<const std::uint8_t> bytes);

// Verifies the bytes against the package's pins, then reads them.
records::Result<std::vector<OverlayFile>, RebornError> install_reborn_archive(const RebornPackage& package,
                                                                              std::span<const std::uint8_t> bytes);

}  // namespace core::platform::reborn
