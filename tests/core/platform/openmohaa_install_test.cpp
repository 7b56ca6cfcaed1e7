/*
 * Runs install_release on small ZIP archives built in memory and checks both what it returns and
 * what is then on disk. A test makes the bytes with zip_bytes, derives the matching release record
 * with release_of, writes the file with staged and installs into the game folder of a fresh
 * Folder. Results are read through outcome_text or the error's fields, the disk through listing,
 * mode_of and staging_left. A refused or failed install has to keep the player's files as they
 * were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/openmohaa/archive.hpp"
#include "core/platform/package/package.hpp"
#include "host/atomic_file.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace core::platform::openmohaa {
namespace {

namespace fs = std::filesystem;
using fakes::ZipEntry;
using Kind = OpenMohaaError::Kind;

// Four entries, but the folder entry is not counted, so a full install reports 3 files. The main/
// spelling differs in case from the Main that Folder makes, the backslash must end up as a folder
// separator, and the entry without a mode must get 0644 on disk.
const std::vector<ZipEntry> release_entries = {
    {"openmohaa", "ELF client", ZIP_CM_DEFLATE, 0100755},
    {"main/", "", ZIP_CM_STORE, 040755},
    {"main/zpak000.pk3", "pak", ZIP_CM_DEFLATE, 0104755},  // set-id bits never survive
    {"docs\\readme.txt", "read me", ZIP_CM_STORE, std::nullopt},
};

// Size and digest come from the bytes given here, so they agree with the staged file only if both
// get the same bytes. A test makes a mismatch by passing other bytes or changing the record
// afterwards.
SelectedRelease release_of(const std::vector<std::uint8_t>& bytes) {
  SelectedRelease release;
  release.tag_name = "v0.82.1";
  release.size = bytes.size();
  release.digest = sha256_bytes(bytes);
  return release;
}

// Gives 0 when stat fails, which no expected mode equals. The 07777 mask keeps the set-id bits, so
// a file left at 04755 would not pass for 0755.
unsigned mode_of(const fs::path& path) {
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777u : 0u;
}

// Everything below `root` but the staging folders, as "name" lines; and
// whether a staging folder is left.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(entry.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Folder {
  fakes::TempFolder temp;
  fs::path game = temp.folder("games/mohaa");
  Folder() { temp.folder("games/mohaa/Main"); }
  bool staging_left() const {
    for (const auto& entry : fs::directory_iterator(temp / "games"))
      if (entry.path().filename().string().starts_with(staging_prefix)) return true;
    return false;
  }
};

// The archive as the download leaves it: in a file (beside the games
// folder), with its size and SHA-256.
ArchiveFile staged(const Folder& f, const std::vector<std::uint8_t>& bytes) {
  // Numbers the files across the whole run, so several archives staged in one Folder do not
  // overwrite each other. The file is made readable to others because RefusedParentFolder may open
  // it as another user.
  static int count = 0;
  const fs::path file =
      f.temp.write("download-" + std::to_string(++count) + ".zip", std::string(bytes.begin(), bytes.end()));
  ::chmod(file.c_str(), 0644);
  return ArchiveFile{file, bytes.size(), package::sha256_hex(bytes)};
}

// Folds a result into one string, so an unexpected failure shows its message in the comparison. An
// update reads files/replaced: 3/2 is three files installed, two of them over existing ones.
std::string outcome_text(const records::Result<records::EngineInstallOutcome, OpenMohaaError>& done) {
  if (!done) return done.error().message();
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, records::OutcomeInstalled>) return "installed " + std::to_string(o.files);
        if constexpr (std::is_same_v<T, records::OutcomeUpdated>)
          return "updated " + std::to_string(o.files) + "/" + std::to_string(o.replaced);
        if constexpr (std::is_same_v<T, records::OutcomeDeferred>)
          return o.reason == records::DeferReason::ClientRunning ? "deferred running" : "deferred unknown";
      },
      *done);
}

TEST(OpenMohaaInstall, InstallsUpdatesAndDefers) {
  Folder f;
  const auto bytes = fakes::zip_bytes(release_entries);
  ASSERT_FALSE(bytes.empty());
  const auto release = release_of(bytes);
  const auto archive = staged(f, bytes);

  // A running client does not stop a fresh install.
  EXPECT_EQ(outcome_text(install_release(release, archive, f.game, ClientActivity::Running)), "installed 3");
  EXPECT_EQ(fakes::read_file(f.game / "openmohaa"), "ELF client");
  EXPECT_EQ(mode_of(f.game / "openmohaa"), 0755u);
  EXPECT_EQ(fakes::read_file(f.game / "Main/zpak000.pk3"), "pak");  // the existing folder's spelling
  EXPECT_EQ(mode_of(f.game / "Main/zpak000.pk3"), 0755u);
  EXPECT_FALSE(fs::exists(f.game / "main"));
  EXPECT_EQ(mode_of(f.game / "docs/readme.txt"), 0644u);
  EXPECT_FALSE(f.staging_left());

  // Taken from the temporary root, not the game folder, so a leftover beside the game or a
  // vanished download would show too.
  const auto before = listing(f.temp.path());
  EXPECT_EQ(outcome_text(install_release(release, archive, f.game, ClientActivity::Running)), "deferred running");
  EXPECT_EQ(outcome_text(install_release(release, archive, f.game, ClientActivity::Unknown)), "deferred unknown");
  EXPECT_EQ(listing(f.temp.path()), before);

  fs::remove(f.game / "docs/readme.txt");
  EXPECT_EQ(outcome_text(install_release(release, archive, f.game, ClientActivity::ConfirmedStopped)), "updated 3/2");
  EXPECT_EQ(listing(f.temp.path()), before);
}

TEST(OpenMohaaInstall, RefusesBadDownloadsAndArchives) {
  const auto good = fakes::zip_bytes(release_entries);
  // One byte short, but judged against the size and digest of the whole archive. Both differ, and
  // the expected text shows that the size is reported first.
  std::vector<std::uint8_t> short_one(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> not_zip = {'P', 'K', 3, 4, 'x'};
  auto inflating = fakes::zip_bytes({{"big.bin", "0123456789", ZIP_CM_STORE, 0100644}});
  // Ten stored bytes declared as 4, and below ten deflated bytes declared as 20: unpacking must
  // refuse both too much and too little.
  fakes::declare_unpacked_size(inflating, 4);
  auto shrinking = fakes::zip_bytes({{"small.bin", "0123456789", ZIP_CM_DEFLATE, 0100644}});
  fakes::declare_unpacked_size(shrinking, 20);
  std::vector<ZipEntry> many;
  // The loop includes its upper bound, so it makes 10,001 entries; that many are refused with the
  // same text as a non-ZIP.
  for (int i = 0; i <= 10'000; ++i) many.push_back({"f" + std::to_string(i), "", ZIP_CM_STORE, 0100644});

  // Each row pairs an archive with the start of its expected message. Mode 0120777 marks a
  // symbolic link, and the two game.so names collide once backslashes become slashes and case is
  // ignored.
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string failure;
    bool digest_of_good = false;
  } cases[] = {
      {short_one,
       "release size differs: expected " + std::to_string(good.size()) + ", downloaded " +
           std::to_string(good.size() - 1),
       true},
      {not_zip, "release is not a readable ZIP archive"},
      {fakes::zip_bytes({{"../openmohaa", "x"}}), "unsafe release archive entry ../openmohaa"},
      {fakes::zip_bytes({{"/openmohaa", "x"}}), "unsafe release archive entry /openmohaa"},
      {fakes::zip_bytes({{"C:/openmohaa", "x"}}), "unsafe release archive entry C:/openmohaa"},
      {fakes::zip_bytes({{"a:b", "x"}}), "unsafe release archive entry a:b"},
      {fakes::zip_bytes({{"link", "/etc/passwd", ZIP_CM_STORE, 0120777}}), "unsafe release archive entry link"},
      {fakes::zip_bytes({{"bin\\game.so", "x"}, {"bin/GAME.SO", "y"}}), "duplicate release archive entry bin/GAME.SO"},
      {fakes::zip_bytes({{"main/", "", ZIP_CM_STORE, 040755}, {"docs\\", ""}}), "release archive contains no files"},
      {fakes::zip_bytes({{"openmohaa", "x", ZIP_CM_BZIP2, 0100755}}), "release is not a readable ZIP archive"},
      {fakes::zip_bytes(many), "release is not a readable ZIP archive"},
      {inflating, "release archive entry big.bin is not the size the archive declares"},
      {shrinking, "release archive entry small.bin is not the size the archive declares"},
  };
  for (const auto& c : cases) {
    Folder f;
    ASSERT_FALSE(c.bytes.empty()) << c.failure;
    // In all rows but the short one the record matches the bytes, so size and digest agree and the
    // refusal has to come from the archive's contents.
    auto release = release_of(c.digest_of_good ? good : c.bytes);
    const auto done = install_release(release, staged(f, c.bytes), f.game, ClientActivity::ConfirmedStopped);
    ASSERT_FALSE(done) << c.failure;
    EXPECT_TRUE(done.error().message().starts_with(c.failure)) << done.error().message();
    EXPECT_EQ(listing(f.game), std::vector<std::string>{"Main"}) << c.failure;
    EXPECT_FALSE(f.staging_left()) << c.failure;
  }

  Folder f;
  auto wrong = release_of(good);
  wrong.digest[0] ^= 0xFF;
  const auto mismatch = install_release(wrong, staged(f, good), f.game, ClientActivity::ConfirmedStopped);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "release digest differs: expected " + fmt_sha256_digest(wrong.digest) +
                                            ", downloaded " + fmt_sha256_digest(sha256_bytes(good)));
}

// A transaction whose n-th move onto a destination fails.
class FailingMove : public package::FileOps {
 public:
  int fail_at = 0;
  int rename(const fs::path& from, const fs::path& to) override {
    // Only a rename from a temporary file name counts as a move onto a destination. The name is
    // tested first so that other renames pass through without raising the counter, which starts at
    // 1.
    if (host::is_temporary_file_name(from.filename().string()) && ++moves_ == fail_at) {
      errno = EACCES;
      return -1;
    }
    return package::FileOps::rename(from, to);
  }

 private:
  int moves_ = 0;
};

TEST(OpenMohaaInstall, FailedTransactionLeavesTheFolderAsItWas) {
  Folder f;
  f.temp.write("games/mohaa/openmohaa", "old client");
  const auto bytes = fakes::zip_bytes(release_entries);
  FailingMove ops;
  // The first move puts the new openmohaa over the old client; the second, for zpak000.pk3, fails.
  // The transaction therefore has something to undo, and reading "old client" below shows that it
  // did.
  ops.fail_at = 2;
  const auto done =
      install_release(release_of(bytes), staged(f, bytes), f.game, ClientActivity::ConfirmedStopped, {}, ops);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, Kind::Filesystem);
  EXPECT_EQ(done.error().path, f.game / "Main/zpak000.pk3");
  EXPECT_EQ(done.error().io, std::errc::permission_denied);
  EXPECT_EQ(fakes::read_file(f.game / "openmohaa"), "old client");
  // Only the folders the transaction made stay (empty).
  EXPECT_EQ(listing(f.game), (std::vector<std::string>{"Main", "docs", "openmohaa"}));
  EXPECT_TRUE(fs::is_empty(f.game / "docs"));
  EXPECT_FALSE(f.staging_left());

  // A destination that is a folder.
  f.temp.folder("games/mohaa/openmohaa.d");
  const auto folder_bytes = fakes::zip_bytes({{"openmohaa.d", "x", ZIP_CM_STORE, 0100644}});
  const auto folder =
      install_release(release_of(folder_bytes), staged(f, folder_bytes), f.game, ClientActivity::ConfirmedStopped);
  EXPECT_EQ(outcome_text(folder), "release target is an existing directory: " + (f.game / "openmohaa.d").string());

  const auto root = install_release(release_of(bytes), staged(f, bytes), "/", ClientActivity::ConfirmedStopped);
  EXPECT_EQ(outcome_text(root), "destination has no parent directory: /");
}

// The staging folder lives beside the game folder: a parent the user may
// not write refuses the install there, before the game folder is touched.
TEST(OpenMohaaInstall, RefusedParentFolder) {
  Folder f;
  const auto bytes = fakes::zip_bytes(release_entries);
  ::chmod(f.temp.path().c_str(), 0755);
  ::chmod((f.temp / "games").c_str(), 0555);
  ::chmod(f.game.c_str(), 0777);
  const auto archive = staged(f, bytes);
  // Dropping root cannot be taken back, so it is done in a child process and the other tests keep
  // their rights.
  const auto outcome = fakes::run_bounded_in_child([&] {
    // Root ignores permission bits, so the refusal would not happen. The group goes first: after
    // setuid the process may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
    const auto done = install_release(release_of(bytes), archive, f.game, ClientActivity::ConfirmedStopped);
    return !done && done.error().kind == Kind::Filesystem && done.error().path == f.temp / "games" &&
           done.error().io == std::errc::permission_denied && listing(f.game) == std::vector<std::string>{"Main"};
  });
  EXPECT_EQ(outcome, "passed");
}

}  // namespace
}  // namespace core::platform::openmohaa
