/*
 * Records which release was installed in a game folder and later judges whether the client there
 * is still that build. `write_receipt` hashes the client on disk and stores the digest beside the
 * release's facts. `read_installed_build` goes the other way: it trusts the receipt's version only
 * while the client's digest still matches. The client must therefore be in its final place before
 * the receipt is written.
 */
#include "app/engines/openmohaa/receipt.hpp"

#include <sys/stat.h>

#include "core/install/known_builds.hpp"
#include "host/atomic_file.hpp"
#include "host/small_file.hpp"
#include "records/json/json.hpp"
#include "records/openmohaa_receipt.hpp"

namespace app::engines::openmohaa {
namespace {

namespace om = core::platform::openmohaa;

// `stat` follows symbolic links, so a link to a regular file counts as regular, while a missing
// path or a failed call gives false.
bool is_regular(const std::filesystem::path& path) {
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The result describes the offer as seen from the installed build: installed "v0.80.0" against an
// offered 0.81.0 loses its "v", compares below zero and gives Newer.
records::VersionRelation relation_to(std::string_view installed, const om::SelectedRelease& offered) {
  std::string_view text = installed;
  if (text.starts_with('v')) text.remove_prefix(1);
  const auto version = om::parse_version(text);
  // Tags that do not parse as a version have no order, so they are reported as such and not
  // guessed at.
  if (!version) return records::VersionRelation::Incomparable;
  const auto order = om::compare_versions(*version, offered.tag.version);
  if (order < 0) return records::VersionRelation::Newer;
  if (order > 0) return records::VersionRelation::Older;
  return records::VersionRelation::SameVersion;
}

}  // namespace

std::string_view client_program_name(host::ReleaseTarget target) {
  return host::release_target_is_windows(target) ? "openmohaa.exe" : "openmohaa";
}

records::Result<std::string, std::string> receipt_text(const om::SelectedRelease& release,
                                                       const std::string& client_sha256) {
  const records::OpenMohaaInstallReceipt receipt{
      records::openmohaa_receipt_format,     release.channel, release.tag_name, release.asset_name,
      om::fmt_sha256_digest(release.digest), client_sha256};
  return records::json::write_pretty(receipt);
}

records::Result<void, std::string> write_receipt(const std::filesystem::path& game_root, host::ReleaseTarget target,
                                                 const om::SelectedRelease& release) {
  // Hashes the file now in the folder, not the release archive, since this is the digest a later
  // status recomputes.
  auto digest = core::install::hash_file(game_root / std::string(client_program_name(target)));
  if (!digest) return records::Err{digest.error().message()};
  auto text = receipt_text(release, *digest);
  if (!text) return records::Err{text.error()};
  const auto path = game_root / std::string(receipt_name);
  // The replacement is atomic, so a reader finds either the old receipt or the whole new one.
  auto written = host::replace_file_atomically(path, *text, 0644);
  if (!written) return records::Err{"could not write " + path.string() + ": " + written.error().io.message()};
  return {};
}

records::OpenMohaaInstalledBuild read_installed_build(const std::filesystem::path& game_root,
                                                      host::ReleaseTarget target, const om::SelectedRelease& offered) {
  const auto client = game_root / std::string(client_program_name(target));
  // No client means absent, even if a receipt was left behind.
  if (!is_regular(client)) return records::InstalledAbsent{};
  const auto bytes = host::read_small_file(game_root / std::string(receipt_name), max_receipt_bytes);
  if (!bytes) return records::InstalledUnknown{};
  const auto receipt = records::json::read_text<records::OpenMohaaInstallReceipt>(*bytes);
  if (!receipt || receipt->format != records::openmohaa_receipt_format) return records::InstalledUnknown{};
  // The whole client is hashed only after the receipt has been read and its format accepted, so a
  // folder without a usable receipt costs no hashing. A client changed since the receipt was
  // written ends as unknown.
  const auto digest = core::install::hash_file(client);
  if (!digest || *digest != receipt->client_sha256) return records::InstalledUnknown{};
  // Tag, asset and digest must all agree. A release republished under the same tag with another
  // digest is a known other build, with the relation SameVersion.
  if (receipt->version == offered.tag_name && receipt->asset_name == offered.asset_name &&
      receipt->release_digest == om::fmt_sha256_digest(offered.digest))
    return records::InstalledCurrent{};
  return records::InstalledKnownOther{receipt->channel, receipt->version, relation_to(receipt->version, offered)};
}

}  // namespace app::engines::openmohaa
