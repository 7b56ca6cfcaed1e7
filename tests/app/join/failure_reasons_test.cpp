/*
 * Checks how failures of the HTTP client, the file system, the archive gate and the map catalogues
 * are translated into the one MapDownloadError set that a join reports. The tests hand each
 * mapping function a made-up error and compare the reason that comes back. Where an error carries
 * both a kind and an underlying cause, the kind decides whether the cause is consulted, so several
 * checks hold one fixed and vary the other.
 */
#include "app/join/content/failure_reasons.hpp"

#include <gtest/gtest.h>

#include "core/install/archive_gate.hpp"
#include "host/regular_file.hpp"

namespace app::join::content {
namespace {

using E = MapDownloadError;

TEST(FailureReasons, StatusesAndFileSystemErrors) {
  // 404 and 410 mean not found, and 500 to 599 blame the server. The other statuses tried here
  // count as refused, including 302 and 600, so a redirect or an out-of-range status still gets a
  // definite reason.
  const std::pair<std::uint16_t, E> statuses[] = {
      {404, E::HttpNotFound}, {410, E::HttpNotFound}, {400, E::HttpRefused}, {403, E::HttpRefused},
      {499, E::HttpRefused},  {500, E::HttpServer},   {501, E::HttpServer},  {599, E::HttpServer},
      {600, E::HttpRefused},  {302, E::HttpRefused},
  };
  for (const auto& [status, reason] : statuses) EXPECT_EQ(http_status_reason(status), reason) << status;

  // ENOENT has no reason of its own and ends up with EIO under the general FileSystem.
  const std::pair<int, E> errnos[] = {{EACCES, E::PermissionDenied}, {EPERM, E::PermissionDenied},
                                      {EROFS, E::PermissionDenied},  {EEXIST, E::AlreadyExists},
                                      {ENOSPC, E::DiskFull},         {EDQUOT, E::DiskFull},
                                      {EIO, E::FileSystem},          {ENOENT, E::FileSystem}};
  for (const auto& [value, reason] : errnos)
    EXPECT_EQ(io_failure_reason(std::error_code(value, std::generic_category())), reason) << value;

  // A bare error code becomes a complete failure with stage Setup, the mapped reason and the
  // system's own message. The message is compared with what the platform returns, since its
  // wording differs between systems.
  auto staging = io_failure(records::Err{std::error_code(ENOSPC, std::generic_category())});
  ASSERT_FALSE(staging.has_value());
  EXPECT_EQ(staging.error().stage, MapFailureStage::Setup);
  EXPECT_EQ(staging.error().error, E::DiskFull);
  EXPECT_EQ(staging.error().message, std::error_code(ENOSPC, std::generic_category()).message());
  EXPECT_EQ(wire_name(E::PermissionDenied), "permission_denied");
  EXPECT_EQ(wire_name(MapFailureStage::LocalCopy), "local_copy");
}

TEST(FailureReasons, ArchiveMohdbAndTrovanexErrors) {
  using core::install::ArchiveError;
  // The default io is an empty error code, which stands for a failure without an I/O cause.
  const auto archive = [](ArchiveError::Kind kind, std::error_code io = {}) {
    ArchiveError e;
    e.kind = kind;
    e.io = io;
    return download_failure_reason(e);
  };
  const auto eof = host::make_error_code(host::FileErrc::UnexpectedEof);
  const auto denied = std::error_code(EACCES, std::generic_category());
  // For InvalidZip the cause matters: an early end of file means a damaged archive, while EACCES
  // means it could not be read. BspNotLoadable gives WrongMap with or without a cause.
  EXPECT_EQ(archive(ArchiveError::Kind::InvalidZip, eof), E::InvalidArchive);
  EXPECT_EQ(archive(ArchiveError::Kind::InvalidZip, denied), E::PermissionDenied);
  EXPECT_EQ(archive(ArchiveError::Kind::InvalidZip), E::InvalidArchive);
  EXPECT_EQ(archive(ArchiveError::Kind::BspNotLoadable, eof), E::WrongMap);
  EXPECT_EQ(archive(ArchiveError::Kind::BspNotLoadable), E::WrongMap);
  EXPECT_EQ(archive(ArchiveError::Kind::UnsafeEntryPath), E::UnsafeArchive);
  EXPECT_EQ(archive(ArchiveError::Kind::ChecksumMismatch), E::WrongMap);
  EXPECT_EQ(archive(ArchiveError::Kind::AlreadyExists), E::AlreadyExists);
  EXPECT_EQ(archive(ArchiveError::Kind::Install, std::error_code(ENOSPC, std::generic_category())), E::DiskFull);

  // The gate's own damaged-archive failure lands where it should.
  const auto crc = core::install::verify_archive(
      {std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/data/content/archives/bad_crc.pk3", "x.pk3"});
  EXPECT_EQ(download_failure_reason(crc.error()), E::InvalidArchive);

  using core::content::mohdb::MohdbError;
  MohdbError m;
  m.kind = MohdbError::Kind::Network;
  m.cause = host::http::HttpFailure{host::http::HttpError::Timeout, 0, 0, {}};
  EXPECT_EQ(mohdb_failure_reason(m), E::Timeout);
  m.cause->error = host::http::HttpError::Connect;
  EXPECT_EQ(mohdb_failure_reason(m), E::Network);
  // The Connect cause from the previous step is still set, yet the answer is Unknown, so this kind
  // does not consult it. Because m is reused, the order of these steps matters.
  m.kind = MohdbError::Kind::ConfigureClient;
  EXPECT_EQ(mohdb_failure_reason(m), E::Unknown);
  m.kind = MohdbError::Kind::SizeOverflow;
  EXPECT_EQ(mohdb_failure_reason(m), E::Corrupt);
  m.kind = MohdbError::Kind::StageWrite;
  m.io = std::error_code(ENOSPC, std::generic_category());
  EXPECT_EQ(mohdb_failure_reason(m), E::DiskFull);
  m.io = std::error_code(EIO, std::generic_category());
  EXPECT_EQ(mohdb_failure_reason(m), E::FileSystem);

  using core::content::trovanex::TrovanexError;
  TrovanexError t;
  t.kind = TrovanexError::Kind::RequiresHttpUrl;
  EXPECT_EQ(trovanex_failure_reason(t), E::Malformed);
  t.kind = TrovanexError::Kind::Md5Mismatch;
  EXPECT_EQ(trovanex_failure_reason(t), E::Corrupt);
  t.kind = TrovanexError::Kind::HttpStatus;
  // A status from this source follows the same rule as the table in the first test, where 410 is
  // also HttpNotFound.
  t.status = 410;
  EXPECT_EQ(trovanex_failure_reason(t), E::HttpNotFound);

  EXPECT_EQ(lookup_failure_reason({records::CatalogueLookupError::Timeout{}}), E::Timeout);
  EXPECT_EQ(lookup_failure_reason({records::CatalogueLookupError::HttpStatus{503}}), E::HttpServer);
  EXPECT_EQ(lookup_failure_reason({records::CatalogueLookupError::Malformed{"x"}}), E::Malformed);
}

}  // namespace
}  // namespace app::join::content
