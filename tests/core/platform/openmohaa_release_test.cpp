/*
 * Checks the parts of a release lookup that work on plain values: reading version tags, published
 * digests and repository addresses, choosing one release and one of its assets, and wording the
 * errors. The helpers asset and release build records that are accepted as they stand, and a test
 * changes just the field it is about. The choosing tests turn a selection or its error into one
 * string, so a wrong choice and a wrong refusal show up in the same comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/openmohaa/release.hpp"

namespace core::platform::openmohaa {
namespace {

using Kind = OpenMohaaError::Kind;
const std::string digest_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The defaults make an asset that passes the size and digest checks; nullopt stands for a
// publisher that gave no digest.
RawAsset asset(std::string name, std::uint64_t size = 100, std::optional<std::string> digest = "sha256:" + digest_hex) {
  return RawAsset{std::move(name), "https://example.test/" + name, size, std::move(digest)};
}

// The two flags come in the opposite order to RawRelease, which takes draft first:
// release("9.0.0", {}, false, true) is a draft.
RawRelease release(std::string tag, std::vector<RawAsset> assets = {}, bool prerelease = false, bool draft = false) {
  // An empty list means the default asset, so this helper cannot make a release with no assets.
  // The name is built from tag before the next line moves tag away.
  if (assets.empty()) assets = {asset("openmohaa-" + tag + "-linux-amd64.zip")};
  return RawRelease{std::move(tag), draft, prerelease, std::move(assets)};
}

TEST(ReleaseTags, VersionsAndPrecedence) {
  const auto tag = parse_release_tag("v0.82.1");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->text, "v0.82.1");
  EXPECT_EQ(tag->version, parse_version("0.82.1"));
  // One small v is allowed, not a capital or a second one. Leading zeros, empty identifiers and
  // missing parts are refused, and 18446744073709551616 is 2^64, one more than 64 bits can hold.
  for (const char* refused : {"V0.82.1", "vv0.82.1", "0.82", "0.82.01", " 0.82.1", "1.0.0-", "1.0.0-01", "1.0.0+",
                              "1.0.0-a..b", "nightly", "", "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_release_tag(refused)) << refused;

  // Each is below the next.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.2.0",         "2.0.0-rc.1+build", "2.0.0",
                           "10.0.0"};
  // Compares each neighbouring pair both ways, 12 pairs from 13 versions. The telling ones are
  // beta.2 before beta.11, which text order would reverse, alpha.1 before alpha.beta, since
  // numbers rank below words, and rc.1 before the plain 1.0.0.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(compare_versions(*parse_version(ordered[i]), *parse_version(ordered[i + 1])) < 0)
        << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare_versions(*parse_version(ordered[i + 1]), *parse_version(ordered[i])) > 0);
  }
  EXPECT_TRUE(compare_versions(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")) == 0);
}

TEST(ReleaseDigest, PublishedForms) {
  const auto lower = parse_published_digest("sha256:" + digest_hex);
  ASSERT_TRUE(lower);
  EXPECT_EQ(fmt_sha256_digest(*lower), "sha256:" + digest_hex);
  // Capital hex digits are accepted but written back in small letters, so two spellings of one
  // digest give the same text.
  std::string upper = digest_hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(fmt_sha256_digest(parse_published_digest("sha256:" + upper).value()), "sha256:" + digest_hex);
  EXPECT_EQ(fmt_sha256_digest(Sha256Digest{}), "sha256:" + std::string(64, '0'));

  // The algorithm name is matched exactly, though the hex digits are not: SHA256: is refused as
  // unsupported. Once the prefix fits, the rest must be 64 hex digits; the last two rows have 63
  // digits, and 64 characters ending in a g.
  const struct {
    std::string text;
    const char* prefix;
  } refused[] = {
      {"SHA256:" + digest_hex, "unsupported published digest "},
      {"", "unsupported published digest "},
      {"md5:00", "unsupported published digest "},
      {"sha256:" + digest_hex.substr(1), "invalid published SHA-256 digest "},
      {"sha256:" + digest_hex.substr(1) + "g", "invalid published SHA-256 digest "},
  };
  for (const auto& c : refused) {
    const auto read = parse_published_digest(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message(), c.prefix + c.text);
  }
}

// The 23 texts and kinds.
TEST(OpenMohaaErrors, TextsAndKinds) {
  using F = records::EngineFailureKind;
  // The fields first and second change meaning with the kind: here first is the HTTP status, for
  // AssetTooLarge they are size and limit, for SizeMismatch expected and downloaded size.
  OpenMohaaError status = OpenMohaaError::of(Kind::HttpStatus);
  status.first = 403;
  OpenMohaaError selector = OpenMohaaError::of(Kind::NoPortableAsset);
  selector.selector = {ReleaseChannel::Preview, ReleaseTarget::LinuxAmd64};
  OpenMohaaError ambiguous = OpenMohaaError::of(Kind::AmbiguousAsset);
  ambiguous.selector = {ReleaseChannel::Stable, ReleaseTarget::WindowsX64};
  OpenMohaaError eligible = OpenMohaaError::of(Kind::NoEligibleRelease);
  eligible.channel = ReleaseChannel::Stable;
  OpenMohaaError large = OpenMohaaError::of(Kind::AssetTooLarge);
  large.first = 134217729;
  large.second = max_asset_bytes;
  OpenMohaaError size = OpenMohaaError::of(Kind::SizeMismatch);
  size.first = 10;
  size.second = 9;
  OpenMohaaError digest = OpenMohaaError::of(Kind::DigestMismatch);
  // Only the first byte of actual is set, so its text must start with ab and go on with 62 zeros;
  // the expected digest stays all zeros.
  digest.actual[0] = 0xab;
  const struct {
    OpenMohaaError error;
    std::string text;
    F kind;
  } cases[] = {
      {OpenMohaaError::of(Kind::ClientConfig), "could not configure GitHub client", F::Unreachable},
      {OpenMohaaError::of(Kind::Request), "GitHub request failed", F::Unreachable},
      {status, "GitHub returned HTTP 403", F::Unreachable},
      {OpenMohaaError::of(Kind::MalformedResponse), "malformed GitHub release response", F::ReleaseMetadata},
      {selector, "release has no portable asset for ReleaseSelector { channel: Preview, target: LinuxAmd64 }",
       F::NoAssetForHost},
      {ambiguous,
       "release has more than one portable asset for ReleaseSelector { channel: Stable, target: WindowsX64 }",
       F::ReleaseMetadata},
      {eligible, "no published release carries a semver tag for the Stable channel", F::ReleaseMetadata},
      {OpenMohaaError::with_text(Kind::TagNotSemver, "nightly"), "release tag nightly is not a semver version",
       F::ReleaseMetadata},
      {OpenMohaaError::with_text(Kind::MissingDigest, "a.zip"), "release asset a.zip has no publisher digest",
       F::ReleaseMetadata},
      {OpenMohaaError::with_text(Kind::UnsupportedDigest, "x"), "unsupported published digest x", F::ReleaseMetadata},
      {OpenMohaaError::with_text(Kind::InvalidDigest, "y"), "invalid published SHA-256 digest y", F::ReleaseMetadata},
      {large, "release asset is 134217729 bytes; maximum is 134217728", F::ReleaseMetadata},
      {OpenMohaaError::of(Kind::Cancelled), "OpenMoHAA download was cancelled", F::Cancelled},
      {size, "release size differs: expected 10, downloaded 9", F::CorruptDownload},
      {digest,
       "release digest differs: expected sha256:" + std::string(64, '0') + ", downloaded sha256:ab" +
           std::string(62, '0'),
       F::CorruptDownload},
      {OpenMohaaError::of(Kind::NotZip), "release is not a readable ZIP archive", F::ArchiveRejected},
      {OpenMohaaError::with_text(Kind::UnsafeEntry, "../x"), "unsafe release archive entry ../x", F::ArchiveRejected},
      {OpenMohaaError::with_text(Kind::DuplicateEntry, "A"), "duplicate release archive entry A", F::ArchiveRejected},
      {OpenMohaaError::of(Kind::EmptyArchive), "release archive contains no files", F::ArchiveRejected},
      {OpenMohaaError::with_text(Kind::EntrySizeDiffers, "a.bin"),
       "release archive entry a.bin is not the size the archive declares", F::ArchiveRejected},
      {OpenMohaaError::at_path(Kind::NoParentDirectory, "/"), "destination has no parent directory: /", F::Filesystem},
      {OpenMohaaError::at_path(Kind::TargetIsDirectory, "/g/main"), "release target is an existing directory: /g/main",
       F::Filesystem},
      {OpenMohaaError::of(Kind::TransactionIncomplete), "release transaction was internally incomplete", F::Filesystem},
      {OpenMohaaError::at_path(Kind::Filesystem, "/g/x"), "filesystem operation failed at /g/x", F::Filesystem},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_openmohaa_error(c.error), c.text);
    EXPECT_EQ(c.error.failure_kind(), c.kind) << c.text;
  }
}

TEST(ReleaseChoice, ChannelsAndPrecedence) {
  const auto target = ReleaseTarget::LinuxAmd64;
  auto chosen = [&](std::vector<RawRelease> list, ReleaseChannel channel) {
    auto selected = select_engine_release(list, channel, target);
    return selected ? selected->tag_name + (selected->prerelease ? " pre" : "") : selected.error().message();
  };
  const auto preview = ReleaseChannel::Preview;
  // The prerelease flag is false here, so "pre" comes from the rc.1 in the tag alone. The v2.0.0
  // case below is the reverse: a plain tag with the flag set.
  EXPECT_EQ(chosen({release("1.0.0"), release("1.1.0-rc.1")}, preview), "1.1.0-rc.1 pre");
  EXPECT_EQ(chosen({release("1.0.0"), release("1.1.0-rc.1"), release("1.1.0")}, preview), "1.1.0");
  // To compare_versions these two are equal, so the choice has to rest on something else; the
  // second, +b, must win.
  EXPECT_EQ(chosen({release("1.0.0+a"), release("1.0.0+b")}, preview), "1.0.0+b");
  EXPECT_EQ(chosen({release("v2.0.0", {}, true), release("1.0.0")}, preview), "v2.0.0 pre");
  // Drafts and tags that are no version are passed over, even with the highest number, and do not
  // fail the whole list.
  EXPECT_EQ(chosen({release("9.0.0", {}, false, true), release("nightly"), release("1.0.0")}, preview), "1.0.0");
  EXPECT_EQ(chosen({release("9.0.0", {}, false, true), release("nightly")}, preview),
            "no published release carries a semver tag for the Preview channel");
  EXPECT_EQ(chosen({}, preview), "no published release carries a semver tag for the Preview channel");
  // The version is settled before the assets are looked at: 2.0.0 wins but has no Linux asset, and
  // the choice does not fall back to 1.0.0, which has one.
  EXPECT_EQ(chosen({release("1.0.0"), release("2.0.0", {asset("x-windows-x64.zip")})}, preview),
            "release has no portable asset for ReleaseSelector { channel: Preview, target: LinuxAmd64 }");

  auto latest = [&](RawRelease r) {
    auto selected = choose_release_asset(r, ReleaseChannel::Stable, target);
    return selected ? selected->asset_name : selected.error().message();
  };
  EXPECT_EQ(latest(release("v0.82.1")), "openmohaa-v0.82.1-linux-amd64.zip");
  EXPECT_EQ(latest(release("v0.82.1", {}, true)), "no published release carries a semver tag for the Stable channel");
  EXPECT_EQ(latest(release("1.0.0-rc.1")), "no published release carries a semver tag for the Stable channel");
  // With a single release there is nothing else to turn to, so a bad tag is an error of its own
  // here, whereas select_engine_release passes it over.
  EXPECT_EQ(latest(release("nightly")), "release tag nightly is not a semver version");
  // The name must end in linux-amd64.zip, so the .txt beside it is not a second match; the next
  // case shows that a capital ZIP does not match either.
  EXPECT_EQ(latest(release("1.0.0", {asset("a-linux-amd64.zip"), asset("a-linux-amd64.zip.txt")})),
            "a-linux-amd64.zip");
  EXPECT_EQ(latest(release("1.0.0", {asset("a-linux-amd64.ZIP")})),
            "release has no portable asset for ReleaseSelector { channel: Stable, target: LinuxAmd64 }");
  EXPECT_EQ(latest(release("1.0.0", {asset("a-linux-amd64.zip"), asset("b-linux-amd64.zip")})),
            "release has more than one portable asset for ReleaseSelector { channel: Stable, target: LinuxAmd64 }");
  EXPECT_EQ(latest(release("1.0.0", {asset("a-linux-amd64.zip", 100, std::nullopt)})),
            "release asset a-linux-amd64.zip has no publisher digest");
  // The limit itself is allowed: 134217728 bytes (128 MiB) pass, one more is refused.
  EXPECT_EQ(latest(release("1.0.0", {asset("a-linux-amd64.zip", max_asset_bytes)})), "a-linux-amd64.zip");
  EXPECT_EQ(latest(release("1.0.0", {asset("a-linux-amd64.zip", max_asset_bytes + 1)})),
            "release asset is 134217729 bytes; maximum is 134217728");

  // The JSON leaves out prerelease, which then counts as false. A null tag_name, in the last case,
  // makes the whole answer malformed.
  const auto full = select_latest_release(R"({"tag_name":"v0.82.1","assets":[{"name":"o-linux-amd64.zip",)"
                                          R"("browser_download_url":"https://h/o.zip","size":5,"digest":"sha256:)" +
                                              digest_hex + R"("}]})",
                                          ReleaseChannel::Stable, target);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->tag.version, parse_version("0.82.1"));
  EXPECT_EQ(full->download_url, "https://h/o.zip");
  EXPECT_EQ(full->size, 5u);
  EXPECT_FALSE(full->prerelease);
  EXPECT_EQ(select_latest_release(R"({"tag_name":null,"assets":[]})", ReleaseChannel::Stable, target).error().kind,
            Kind::MalformedResponse);
}

TEST(ReleaseClient, AddressesFromSettings) {
  EXPECT_EQ(repository_path("https://github.com/openmoh/openmohaa"), "/repos/openmoh/openmohaa");
  EXPECT_EQ(repository_path("https://github.com/openmoh/openmohaa/"), "/repos/openmoh/openmohaa");
  // Refused are a missing or foreign scheme, one or three path parts where two are needed, a part
  // that is just two dots, and a percent escape.
  for (const char* bad : {"github.com/openmoh/openmohaa", "https://github.com/openmoh", "https://github.com/a/b/c",
                          "https://github.com/a/..", "ftp://github.com/a/b", "https://github.com/a%2f/b"})
    EXPECT_FALSE(repository_path(bad)) << bad;
  EXPECT_EQ(user_agent("https://github.com/openmoh/openmohaa"), "Quillmar/0.1 (+https://github.com/openmoh/openmohaa)");
  EXPECT_EQ(http_client({"ftp://x", "https://github.com/openmoh/openmohaa", ""}).error().message(),
            "could not configure GitHub client");
  EXPECT_EQ(http_client({"api.github.com", "nowhere", ""}).error().kind, Kind::ClientConfig);
  const auto client = http_client({"http://127.0.0.1:9", "https://github.com/o/r", ""});
  ASSERT_TRUE(client);
  // The two parts are joined without a separator, so repository has to begin with the slash.
  EXPECT_EQ(client->api_base + client->repository, "http://127.0.0.1:9/repos/o/r");
}

}  // namespace
}  // namespace core::platform::openmohaa
