/*
 * Maps each content error to one telemetry reason code, and lookup errors to a sentence for the
 * player as well. The mappings are layered: source-specific errors hand nested archive, transport,
 * status and I/O causes to shared rules, so the same cause gets the same code whichever source met
 * it. They keep no state and can be called in any order.
 */
#include "app/join/content/failure_reasons.hpp"

#include <cerrno>

#include "host/regular_file.hpp"

namespace app::join::content {
namespace {

using host::http::HttpError;

// Everything except a timeout counts as a network failure.
MapDownloadError transport_reason(const host::http::HttpFailure& failure) {
  return failure.error == HttpError::Timeout ? MapDownloadError::Timeout : MapDownloadError::Network;
}

}  // namespace

MapDownloadError io_failure_reason(const std::error_code& io) {
  // The value is compared with errno constants only in these two categories, since the same number
  // may mean something else in another. Other categories fall through to FileSystem.
  if (io.category() == std::generic_category() || io.category() == std::system_category()) {
    switch (io.value()) {
      case EACCES:
      case EPERM:
      case EROFS: return MapDownloadError::PermissionDenied;
      case EEXIST: return MapDownloadError::AlreadyExists;
      case ENOSPC:
      case EDQUOT: return MapDownloadError::DiskFull;
      default: break;
    }
  }
  return MapDownloadError::FileSystem;
}

// For example, 410 is HttpNotFound, 503 is HttpServer and 403 is HttpRefused. The last also takes
// anything outside the tested ranges, such as 302 or 600.
MapDownloadError http_status_reason(std::uint16_t status) {
  if (status == 404 || status == 410) return MapDownloadError::HttpNotFound;
  if (status >= 500 && status <= 599) return MapDownloadError::HttpServer;
  return MapDownloadError::HttpRefused;
}

records::Result<std::filesystem::path, ContentFailure> io_failure(
    records::Result<std::filesystem::path, std::error_code> staging) {
  if (staging) return std::move(*staging);
  return records::Err{
      ContentFailure{staging.error().message(), MapFailureStage::Setup, io_failure_reason(staging.error())}};
}

// An empty result means the bytes were bad rather than the disk, and the caller picks the code
// with value_or. An unexpected end of file becomes InvalidArchive for a zip but WrongMap for a
// map, while ENOSPC is DiskFull for both.
std::optional<MapDownloadError> archive_io_failure_reason(const std::error_code& io) {
  if (io == host::FileErrc::InvalidData || io == host::FileErrc::UnexpectedEof) return std::nullopt;
  return io_failure_reason(io);
}

MapDownloadError download_failure_reason(const core::install::ArchiveError& error) {
  using Kind = core::install::ArchiveError::Kind;
  // There is no default label, so a compiler can warn when a new kind is not handled. The return
  // after the switch covers values that match no case.
  switch (error.kind) {
    case Kind::UnsafePackageFilename:
    case Kind::UnsafeEntryPath:
    case Kind::ForbiddenExecutable: return MapDownloadError::UnsafeArchive;
    case Kind::Open:
    case Kind::Install: return io_failure_reason(error.io);
    case Kind::InvalidZip:
      // A set I/O code means reading failed, which may not be the archive's fault; without one the
      // archive itself is to blame.
      if (error.io) return archive_io_failure_reason(error.io).value_or(MapDownloadError::InvalidArchive);
      return MapDownloadError::InvalidArchive;
    case Kind::BspNotLoadable:
      if (error.io) return archive_io_failure_reason(error.io).value_or(MapDownloadError::WrongMap);
      return MapDownloadError::WrongMap;
    case Kind::InvalidWantedMapName:
    case Kind::MissingWantedMap:
    case Kind::ChecksumMismatch: return MapDownloadError::WrongMap;
    case Kind::AlreadyExists: return MapDownloadError::AlreadyExists;
  }
  return MapDownloadError::FileSystem;
}

MapDownloadError mohdb_failure_reason(const core::content::mohdb::MohdbError& error) {
  using Kind = core::content::mohdb::MohdbError::Kind;
  switch (error.kind) {
    case Kind::ConfigureClient: return MapDownloadError::Unknown;
    case Kind::Timeout: return MapDownloadError::Timeout;
    // The stored cause can refine this kind, so a Network error whose cause is a timeout is
    // counted as Timeout.
    case Kind::Network: return error.cause ? transport_reason(*error.cause) : MapDownloadError::Network;
    case Kind::HttpStatus: return http_status_reason(error.status);
    case Kind::Malformed:
    case Kind::NotAnImage:
    case Kind::ImageTooLarge:
    case Kind::DownloadAddress: return MapDownloadError::Malformed;
    // The nested archive error decides the code when present, so a full disk during install is
    // still DiskFull here. InvalidArchive is the fallback without one.
    case Kind::Archive:
      return error.archive ? download_failure_reason(*error.archive) : MapDownloadError::InvalidArchive;
    case Kind::SizeOverflow:
    case Kind::SizeMismatch: return MapDownloadError::Corrupt;
    case Kind::StageWrite: return io_failure_reason(error.io);
  }
  return MapDownloadError::Unknown;
}

MapDownloadError trovanex_failure_reason(const core::content::trovanex::TrovanexError& error) {
  using Kind = core::content::trovanex::TrovanexError::Kind;
  switch (error.kind) {
    case Kind::Syntax:
    case Kind::Unclosed:
    case Kind::MissingField:
    case Kind::InvalidMd5:
    case Kind::RequiresHttpUrl: return MapDownloadError::Malformed;
    case Kind::Request: return error.request ? transport_reason(*error.request) : MapDownloadError::Network;
    case Kind::HttpStatus: return http_status_reason(error.status);
    case Kind::Md5Mismatch: return MapDownloadError::Corrupt;
    case Kind::Archive:
      return error.archive ? download_failure_reason(*error.archive) : MapDownloadError::InvalidArchive;
    case Kind::StageWrite:
    case Kind::InspectLocal: return io_failure_reason(error.io);
  }
  return MapDownloadError::Unknown;
}

// The final branch takes every remaining alternative, so one added to the variant would count as
// Malformed without a compile error.
MapDownloadError lookup_failure_reason(const records::CatalogueLookupError& error) {
  return std::visit(
      [](const auto& e) -> MapDownloadError {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, records::CatalogueLookupError::Timeout>)
          return MapDownloadError::Timeout;
        else if constexpr (std::is_same_v<E, records::CatalogueLookupError::HttpStatus>)
          return http_status_reason(e.status);
        else if constexpr (std::is_same_v<E, records::CatalogueLookupError::Network>)
          return MapDownloadError::Network;
        else
          return MapDownloadError::Malformed;
      },
      error.reason);
}

// Its branches must stay in step with the reason codes above. The last one reads a message, so a
// new alternative lacking that field would not compile here.
std::string lookup_error_text(const records::CatalogueLookupError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, records::CatalogueLookupError::Timeout>)
          return "the map catalogue did not answer in time";
        else if constexpr (std::is_same_v<E, records::CatalogueLookupError::HttpStatus>)
          return "the map catalogue refused the request (HTTP " + std::to_string(e.status) + ")";
        else if constexpr (std::is_same_v<E, records::CatalogueLookupError::Network>)
          return "the map catalogue could not be reached: " + e.message;
        else
          return "the map catalogue sent a reply Quillmar could not read: " + e.message;
      },
      error.reason);
}

}  // namespace app::join::content
