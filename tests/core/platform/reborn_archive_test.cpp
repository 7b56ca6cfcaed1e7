/*
 * Checks how a downloaded Reborn archive is verified and unpacked in memory, and how the errors
 * are worded and classified. ZIP archives are built on the spot, and pinned_to makes a package
 * whose size and digest fit them, so that install_reborn_archive gets past verification and the
 * entry checks decide the result. Tests that need no pin call read_reborn_archive with just a
 * product set number and the bytes. Damaged, encrypted or foreign archives are expected to end in
 * a specific error kind, not in a partial list of programs.
 */
#include "core/platform/reborn/reborn_archive.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/package/package.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace core::platform::reborn {
namespace {

using Kind = RebornError::Kind;
using fakes::ZipEntry;

// The package of `product_set` pinned to exactly these bytes.
RebornPackage pinned_to(std::uint8_t product_set, const std::vector<std::uint8_t>& bytes) {
  // Size and digest are computed from the bytes passed in, so a test that alters an archive must
  // pin it afterwards, or verification fails before the entries are looked at.
  RebornPackage package;
  package.product_set = product_set;
  package.size = bytes.size();
  package.sha256 = package::sha256_hex(bytes);
  return package;
}

// Sets the "encrypted" flag of every entry, in its local and central header.
void mark_encrypted(std::vector<std::uint8_t>& bytes) {
  // The bound is the fixed size of a central header, 46 bytes. Local headers are shorter but are
  // followed by the central directory, so the bound skips none of them and keeps bytes[i + 8] in
  // range.
  for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes[i] != 0x50 || bytes[i + 1] != 0x4b) continue;
    // The flags word lies at offset 6 in a local header and at offset 8 in a central one; bit 0
    // marks encryption. The contents stay plain, as only the flag changes.
    if (bytes[i + 2] == 0x03 && bytes[i + 3] == 0x04) bytes[i + 6] |= 1;
    if (bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02) bytes[i + 8] |= 1;
  }
}

TEST(RebornError, TextsAndKinds) {
  using F = records::EngineFailureKind;
  RebornError size{.kind = Kind::SizeDiffers, .number = 1000, .downloaded = 999};
  RebornError digest{.kind = Kind::DigestDiffers};
  digest.expected_digest = std::string(64, 'a');
  digest.downloaded_digest = std::string(64, 'b');
  // Builds an error that differs from the default only in its kind and entry name, for the rows
  // whose text quotes a name.
  auto with_name = [](Kind kind, std::string name) {
    RebornError error{.kind = kind};
    error.name = std::move(name);
    return error;
  };
  // Failures to reach or fetch the file count as Unreachable, wrong size or digest as
  // CorruptDownload, and problems inside the ZIP as ArchiveRejected. The staging row shows that
  // the text names just the folder holding the staging folder, /tmp, and adds the system's reason,
  // while the download row leaves its reason out.
  const struct {
    RebornError error;
    std::string text;
    F kind;
  } cases[] = {
      {{.kind = Kind::Client}, "could not configure the Reborn download client", F::Unreachable},
      {{.kind = Kind::Download, .source = std::make_error_code(std::errc::connection_refused)},
       "Reborn download failed",
       F::Unreachable},
      {{.kind = Kind::Staging,
        .source = std::make_error_code(std::errc::no_space_on_device),
        .path = "/tmp/.quillmar-staging-ab12cd/.quillmar-tmp-ef34gh"},
       "could not write the Reborn download at /tmp: No space left on device",
       F::Filesystem},
      {{.kind = Kind::HttpStatus, .number = 404}, "Reborn download returned HTTP 404", F::Unreachable},
      {{.kind = Kind::Cancelled}, "Reborn download was cancelled", F::Cancelled},
      {{.kind = Kind::TooLarge, .number = 8388609}, "Reborn archive is too large: 8388609 bytes", F::CorruptDownload},
      {size, "Reborn archive size differs: expected 1000, downloaded 999", F::CorruptDownload},
      {digest,
       "Reborn archive digest differs: expected " + std::string(64, 'a') + ", downloaded " + std::string(64, 'b'),
       F::CorruptDownload},
      {{.kind = Kind::NotZip}, "Reborn package is not a readable ZIP archive", F::ArchiveRejected},
      {{.kind = Kind::EntryRead}, "could not read a Reborn archive entry", F::ArchiveRejected},
      {with_name(Kind::UnsafeEntry, "a\\b"), "unsafe Reborn archive entry \"a\\\\b\"", F::ArchiveRejected},
      {with_name(Kind::UnexpectedEntry, "readme.txt"), "unexpected Reborn archive entry \"readme.txt\"",
       F::ArchiveRejected},
      {with_name(Kind::DuplicateEntry, "mohaa.exe"), "duplicate Reborn archive entry \"mohaa.exe\"",
       F::ArchiveRejected},
      {with_name(Kind::MissingExecutable, "moh_breakthrough.exe"),
       "Reborn archive is missing expected executable \"moh_breakthrough.exe\"", F::ArchiveRejected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(c.error), c.text);
    EXPECT_EQ(failure_kind(c.error), c.kind) << c.text;
  }
}

TEST(RebornError, NamesAreQuotedAsDebugText) {
  const struct {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"MOHAA.exe", "\"MOHAA.exe\""},
      {"a\\b", "\"a\\\\b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("t\tr\rn\nz\0e", 9), "\"t\\tr\\rn\\nz\\0e\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"esc\x1b"
       "del\x7f",
       "\"esc\\u{1b}del\\u{7f}\""},
      {"c1\xc2\x85", "\"c1\\u{85}\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\u{ff}\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_name(c.name), c.quoted);
}

TEST(RebornVerify, SizeBeforeDigest) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
  RebornPackage package = pinned_to(0, bytes);
  EXPECT_TRUE(verify_reborn_archive(package, bytes));

  // One byte short, with a digest that could never match: the size speaks.
  package.sha256 = "not a digest";
  const std::vector<std::uint8_t> short_bytes{1, 2, 3};
  auto size = verify_reborn_archive(package, short_bytes);
  ASSERT_FALSE(size);
  // number holds the pinned size, 4, and downloaded the size received, 3. The digest fields stay
  // empty because the check ended before hashing mattered.
  EXPECT_EQ(size.error(), (RebornError{.kind = Kind::SizeDiffers, .number = 4, .downloaded = 3}));

  package.sha256 = std::string(64, '0');
  auto digest = verify_reborn_archive(package, bytes);
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().kind, Kind::DigestDiffers);
  EXPECT_EQ(digest.error().expected_digest, std::string(64, '0'));
  EXPECT_EQ(digest.error().downloaded_digest, package::sha256_hex(bytes));

  // The unpacking checks again, before it opens anything.
  auto unpacked = install_reborn_archive(package, bytes);
  // These four bytes are no ZIP either, so DigestDiffers instead of NotZip shows that verification
  // comes first.
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().kind, Kind::DigestDiffers);
}

TEST(RebornArchive, YieldsTheProgramsInByteOrderWithTheirDigests) {
  // The folder entries, even docs/ outside the package folder, are skipped without an error and
  // yield no file. The last entry gives no mode and is accepted as a regular file.
  const auto bytes = fakes::zip_bytes({{"mohreborn_aa_sh/", "", ZIP_CM_STORE, 040755},
                                       {"docs/", "", ZIP_CM_STORE},
                                       {"mohreborn_aa_sh/MOHAA.exe", "base program", ZIP_CM_DEFLATE, 0100755},
                                       {"mohreborn_aa_sh/moh_spearhead.exe", "spearhead", ZIP_CM_STORE}});
  ASSERT_FALSE(bytes.empty());
  auto files = install_reborn_archive(pinned_to(1, bytes), bytes);
  ASSERT_TRUE(files) << message(files.error());
  ASSERT_EQ(files->size(), 2u);
  // The order is that of the lower-cased names: "moh_" and "moha" differ in the fourth character,
  // and "_" (5F) comes before "a" (61). Comparing the raw spelling would put "MOHAA.exe" first,
  // since "M" is 4D.
  EXPECT_EQ((*files)[0].name, "moh_spearhead.exe");
  EXPECT_EQ((*files)[1].name, "MOHAA.exe");
  const std::string base = "base program";
  EXPECT_EQ((*files)[1].contents, std::vector<std::uint8_t>(base.begin(), base.end()));
  EXPECT_EQ((*files)[1].sha256, package::sha256_hex((*files)[1].contents));
  EXPECT_EQ((*files)[1].sha256.size(), 64u);

  // All three sets' programs come out as "_" sorts before "a".
  const auto full = fakes::zip_bytes({{"mohreborn_aa_sh_bt/MOHAA.exe", "1"},
                                      {"mohreborn_aa_sh_bt/moh_spearhead.exe", "2"},
                                      {"mohreborn_aa_sh_bt/moh_breakthrough.exe", "3"}});
  // Takes only the set number and the bytes, so neither size nor digest is checked on this path.
  auto all = read_reborn_archive(3, full);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].name, "moh_breakthrough.exe");
  EXPECT_EQ((*all)[1].name, "moh_spearhead.exe");
  EXPECT_EQ((*all)[2].name, "MOHAA.exe");
}

TEST(RebornArchive, AcceptsBackslashAndMixedCase) {
  // A backslash separates folder and program just like a slash, and the program name matches in
  // any case. The result keeps the archive's own spelling without the folder.
  const struct {
    std::string entry;
    std::string name;
  } cases[] = {{"mohreborn_aa\\MOHAA.exe", "MOHAA.exe"}, {"mohreborn_aa/mohaa.EXE", "mohaa.EXE"}};
  for (const auto& c : cases) {
    const auto bytes = fakes::zip_bytes({{c.entry, "x"}});
    auto files = read_reborn_archive(0, bytes);
    ASSERT_TRUE(files) << c.entry << ": " << message(files.error());
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().name, c.name);
  }
}

TEST(RebornArchive, RefusesWhatIsNotExactlyThePackage) {
  // A symbolic link in a ZIP stores its target as its contents, and mode 0120777 marks the entry
  // as a link. It is refused even though its name is the expected one.
  const std::string link_target = "../../etc/passwd";
  // The folder must match the set exactly, including case, while program names are compared
  // without case, which makes MOHAA.exe and mohaa.exe duplicates. Unsafe and unexpected entries
  // are reported by their full name, a duplicate by the second program's name alone. Set 3 with
  // only MOHAA.exe lacks two programs and reports moh_breakthrough.exe, the first in sorted order.
  // Entries are judged in archive order, so in the last row readme.txt is reported before
  // ../MOHAA.exe is reached.
  const struct {
    std::uint8_t set;
    std::vector<ZipEntry> entries;
    Kind kind;
    std::string name;
  } cases[] = {
      {0, {{"readme.txt", "read me"}, {"mohreborn_aa/MOHAA.exe", "x"}}, Kind::UnexpectedEntry, "readme.txt"},
      {0, {{"mohreborn_aa/extra/MOHAA.exe", "x"}}, Kind::UnexpectedEntry, "mohreborn_aa/extra/MOHAA.exe"},
      {0, {{"MOHREBORN_AA/MOHAA.exe", "x"}}, Kind::UnexpectedEntry, "MOHREBORN_AA/MOHAA.exe"},
      {0,
       {{"mohreborn_aa/MOHAA.exe", "x"}, {"mohreborn_aa/moh_spearhead.exe", "y"}},
       Kind::UnexpectedEntry,
       "mohreborn_aa/moh_spearhead.exe"},
      {0, {{"mohreborn_aa_sh/MOHAA.exe", "x"}}, Kind::UnexpectedEntry, "mohreborn_aa_sh/MOHAA.exe"},
      {0, {{"mohreborn_aa/MOHAA.exe", "x"}, {"mohreborn_aa/mohaa.exe", "y"}}, Kind::DuplicateEntry, "mohaa.exe"},
      {0, {{"mohreborn_aa\\MOHAA.exe", "x"}, {"mohreborn_aa/MOHAA.EXE", "y"}}, Kind::DuplicateEntry, "MOHAA.EXE"},
      {2, {{"mohreborn_aa_bt/MOHAA.exe", "x"}}, Kind::MissingExecutable, "moh_breakthrough.exe"},
      {3, {{"mohreborn_aa_sh_bt/MOHAA.exe", "x"}}, Kind::MissingExecutable, "moh_breakthrough.exe"},
      {0, {{"mohreborn_aa/", "", ZIP_CM_STORE, 040755}}, Kind::MissingExecutable, "mohaa.exe"},
      {0,
       {{"mohreborn_aa/MOHAA.exe", link_target, ZIP_CM_STORE, 0120777}},
       Kind::UnsafeEntry,
       "mohreborn_aa/MOHAA.exe"},
      {0, {{"mohreborn_aa/../MOHAA.exe", "x"}}, Kind::UnsafeEntry, "mohreborn_aa/../MOHAA.exe"},
      {0, {{"C:/mohreborn_aa/MOHAA.exe", "x"}}, Kind::UnsafeEntry, "C:/mohreborn_aa/MOHAA.exe"},
      {0, {{"/mohreborn_aa/MOHAA.exe", "x"}}, Kind::UnsafeEntry, "/mohreborn_aa/MOHAA.exe"},
      // An entry failing several checks reports the first: unsafe before unexpected.
      {0, {{"readme.txt", "x"}, {"../MOHAA.exe", "x"}}, Kind::UnexpectedEntry, "readme.txt"},
  };
  for (const auto& c : cases) {
    const auto bytes = fakes::zip_bytes(c.entries);
    // zip_bytes returns an empty vector when it cannot build the archive, which would otherwise
    // look like a refusal.
    ASSERT_FALSE(bytes.empty()) << c.entries.front().name;
    auto files = install_reborn_archive(pinned_to(c.set, bytes), bytes);
    ASSERT_FALSE(files) << c.entries.back().name;
    EXPECT_EQ(files.error().kind, c.kind) << c.entries.back().name;
    EXPECT_EQ(files.error().name, c.name);
  }
}

TEST(RebornArchive, RefusesUnreadableArchivesAndEntries) {
  const std::vector<std::uint8_t> not_zip{'P', 'K', 0, 0, 'n', 'o'};
  auto garbage = read_reborn_archive(0, not_zip);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, Kind::NotZip);

  auto bzip2 = fakes::zip_bytes({{"mohreborn_aa/MOHAA.exe", "x", ZIP_CM_BZIP2}});
  // libzip may be built without bzip2. The archive then cannot be created and this part is
  // skipped; where it can be, the method is still refused.
  if (!bzip2.empty()) {
    auto refused = read_reborn_archive(0, bzip2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::NotZip);
  }

  auto encrypted = fakes::zip_bytes({{"mohreborn_aa/MOHAA.exe", "secret", ZIP_CM_STORE}});
  mark_encrypted(encrypted);
  auto locked = read_reborn_archive(0, encrypted);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, Kind::NotZip);
  EXPECT_EQ(message(locked.error()), "Reborn package is not a readable ZIP archive");

  // A stored program whose bytes changed after its CRC was written.
  const std::string content = "the original program bytes";
  // Storing without compression keeps the contents verbatim in the archive, so the search below
  // can find them. Overwriting one byte leaves all lengths and offsets valid, and only the CRC
  // disagrees.
  auto damaged = fakes::zip_bytes({{"mohreborn_aa/MOHAA.exe", content, ZIP_CM_STORE}});
  const auto at = std::search(damaged.begin(), damaged.end(), content.begin(), content.end());
  ASSERT_NE(at, damaged.end());
  *at = 'T';
  // Pinned after the damage, so size and digest match and the failure comes from reading the
  // entry.
  auto crc = install_reborn_archive(pinned_to(0, damaged), damaged);
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error().kind, Kind::EntryRead);
  EXPECT_EQ(message(crc.error()), "could not read a Reborn archive entry");
}

}  // namespace
}  // namespace core::platform::reborn
