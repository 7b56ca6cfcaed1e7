// The failure vocabulary of every content installer: the reason code that
// analytics counts, the stage that failed, and the rules that turn each
// content error into its code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/content/mohdb/mohdb.hpp"
#include "core/content/trovanex/trovanex.hpp"
#include "core/install/archive_error.hpp"
#include "records/result.hpp"
#include "records/telemetry_event.hpp"

namespace app::join::content {

// The download errors and failure stages are the telemetry's own, with their
// wire names ("timeout", "http_not_found", ...; "lookup", "local_copy", ...).
using records::MapDownloadError;
using records::MapFailureStage;
using records::wire_name;

struct ContentFailure {
  std::string message;
  MapFailureStage stage = MapFailureStage::Setup;
  MapDownloadError error = MapDownloadError::Unknown;
};

struct InstallFailure {
  std::string map;
  std::string reason;
  MapFailureStage stage = MapFailureStage::Download;
  MapDownloadError error = MapDownloadError::Unknown;
};

// EACCES, EPERM, EROFS: permission_denied; EEXIST: already_exists; ENOSPC,
// EDQUOT: disk_full; anything else: file_system.
MapDownloadError io_failure_reason(const std::error_code& io);
MapDownloadError http_status_reason(std::uint16_t status);

// A staging folder passes through; its I/O error becomes a set-up failure.
records::Result<std::filesystem::path, ContentFailure> io_failure(
    records::Result<std::filesystem::path, std::error_code> staging);
// None for "invalid data" and "unexpected end of file" (the caller's
// default applies), else the I/O rule.
std::optional<MapDownloadError> archive_io_failure_reason(const std::error_code& io);
MapDownloadError download_failure_reason(const core::install::ArchiveError& error);
MapDownloadError mohdb_failure_reason(const core::content::mohdb::MohdbError& error);
MapDownloadError trovanex_failure_reason(const core::content::trovanex::TrovanexError& error);
MapDownloadError lookup_failure_reason(const records::CatalogueLookupError& error);
// "the map catalogue did not answer in time", "the map catalogue refused the
// request (HTTP 503)", "the map catalogue could not be reached: ...", "the
// map catalogue sent a reply Quillmar could not read: ...".
std::string lookup_error_text(const records::CatalogueLookupError& error);

}  // namespace app::join::content
