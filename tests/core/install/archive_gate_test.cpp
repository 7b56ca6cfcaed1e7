/*
 * Checks what a package must pass before it is installed, and how it is then put in place.
 * verify_archive reads a staged package and lists its maps with their checksums, while the smaller
 * rules for file names, entry paths and wanted maps are also tested alone. install_archive refuses
 * to replace a package, and install_server_archive may do so. Both accept a FileOps, through which
 * the last tests make single steps fail or watch their order.
 */
#include "core/install/archive_gate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/regular_file.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::install {
namespace {

namespace fs = std::filesystem;
using Kind = ArchiveError::Kind;

// Only builds the path, so "missing.pk3" can be asked for without a file behind it.
fs::path fixture(std::string_view name) {
  return fs::path(QUILLMAR_SOURCE_DIR) / "tests/data/content/archives" / std::string(name);
}

// The path to read and the name to install under are separate, so one fixture can be tried under a
// name such as "con.pk3" without a file of that name.
StagedArchive staged(std::string_view name, std::string file_name = "pak.pk3") {
  return StagedArchive{fixture(name), std::move(file_name)};
}

TEST(ArchiveGate, VerifiesPackagesMadeByZipTools) {
  auto deflated = verify_archive(staged("good_deflated.pk3"));
  ASSERT_TRUE(deflated.has_value()) << deflated.error().text() << " " << deflated.error().detail;
  ASSERT_EQ(deflated->size(), 2u);
  // The entry keeps its spelling in the archive, as it is needed to find it there. The name beside
  // it is lower case with forward slashes and without "maps" and ".bsp": "maps\dm\bar.bsp" gives
  // "dm/bar". The checksum is signed.
  EXPECT_EQ((*deflated)[0], (ArchiveMap{"maps/dm/foo.bsp", {"dm/foo"}, -5}));
  EXPECT_EQ((*deflated)[1], (ArchiveMap{"maps\\dm\\bar.bsp", {"dm/bar"}, 7}));

  auto stored = verify_archive(staged("good_stored.pk3"));
  ASSERT_TRUE(stored.has_value()) << stored.error().text() << " " << stored.error().detail;
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0], (ArchiveMap{"MAPS/DM/FOO.BSP", {"dm/foo"}, 9}));

  auto two = verify_archive(staged("two_maps.pk3"));
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].entry, "maps/X.BSP");

  // A name not flagged as UTF-8 is code page 437.
  auto cp437 = verify_archive(staged("cp437.pk3"));
  ASSERT_TRUE(cp437.has_value()) << cp437.error().text();
  // The entry comes out as UTF-8: C3 A9 is the letter that code page 437 writes as the single byte
  // 82.
  EXPECT_EQ(cp437->front().entry, "maps/caf\xC3\xA9.bsp");
}

TEST(ArchiveGate, RefusesWhatMayNotBeInstalled) {
  struct Case {
    std::string_view archive;
    Kind kind;
    std::string text;  // empty: not compared
  };
  // The messages quote entry paths with each backslash doubled, so "\x" is shown as "\\x".
  const Case cases[] = {
      {"not_a_zip.pk3", Kind::InvalidZip, "invalid ZIP archive " + fixture("not_a_zip.pk3").string()},
      {"missing.pk3", Kind::Open, "could not open archive " + fixture("missing.pk3").string()},
      {"unsafe_Sx.pk3", Kind::UnsafeEntryPath, "unsafe archive entry path \"/x\""},
      {"unsafe_Bx.pk3", Kind::UnsafeEntryPath, "unsafe archive entry path \"\\\\x\""},
      {"unsafe_cCx.pk3", Kind::UnsafeEntryPath, ""},
      {"unsafe_aSDDSb.pk3", Kind::UnsafeEntryPath, ""},
      {"unsafe_DDBx.pk3", Kind::UnsafeEntryPath, ""},
      {"unsafe_DDS.pk3", Kind::UnsafeEntryPath, "unsafe archive entry path \"../\""},
      // Map entries whose names are not their own keys (the NUL reaches the
      // gate as a space): no look-up of their names would find them.
      {"maps_maps.pk3", Kind::UnsafeEntryPath, "unsafe archive entry path \"maps/maps/x.bsp\""},
      {"map_folder_nul.pk3", Kind::UnsafeEntryPath, "unsafe archive entry path \"maps/ m/foo.bsp\""},
      {"exe_upper.pk3", Kind::ForbiddenExecutable, "archive contains forbidden executable entry \"bin/tool.EXE\""},
      {"dll_mixed.pk3", Kind::ForbiddenExecutable, ""},
      {"bsp16.pk3", Kind::BspNotLoadable, "archive BSP \"maps/x.bsp\" is not engine-loadable"},
      {"bsp22.pk3", Kind::BspNotLoadable, ""},
      {"bsp_short.pk3", Kind::BspNotLoadable, ""},
      {"bzip2.pk3", Kind::InvalidZip, ""},
      {"encrypted.pk3", Kind::InvalidZip, ""},
      // Damaged in transit with its size intact: the CRC-32 tells.
      {"bad_crc.pk3", Kind::InvalidZip, ""},
  };
  for (const auto& c : cases) {
    auto verified = verify_archive(staged(c.archive));
    ASSERT_FALSE(verified.has_value()) << c.archive;
    EXPECT_EQ(verified.error().kind, c.kind) << c.archive << ": " << verified.error().text();
    if (!c.text.empty()) {
      EXPECT_EQ(verified.error().text(), c.text);
    }
  }
  // Two causes share the kind BspNotLoadable. A map that ends too soon is told by `io`, a version
  // the engine does not load by `bsp`, which also carries the version found.
  auto short_map = verify_archive(staged("bsp_short.pk3"));
  EXPECT_EQ(short_map.error().io, host::make_error_code(host::FileErrc::UnexpectedEof));
  auto version = verify_archive(staged("bsp22.pk3"));
  EXPECT_EQ(version.error().bsp->kind, mapindex::BspHeaderError::Kind::UnsupportedVersion);
  EXPECT_EQ(version.error().bsp->version, 22u);
}

// A pipe named like a package used to hang the gate.
TEST(ArchiveGate, RefusesAPipeWithoutWaiting) {
  fakes::TempFolder root;
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The gate must therefore find out what the file is without such a wait.
  ASSERT_EQ(::mkfifo((root / "pak.pk3").c_str(), 0600), 0);
  auto verified = verify_archive(StagedArchive{root / "pak.pk3", "pak.pk3"});
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().kind, Kind::Open);
  EXPECT_EQ(verified.error().io.message(), "not a regular file");
  // Reading /dev/zero never reaches an end, so it too must be refused before its content is read.
  std::filesystem::create_symlink("/dev/zero", root / "zero.pk3");
  EXPECT_EQ(verify_archive(StagedArchive{root / "zero.pk3", "zero.pk3"}).error().io.message(), "not a regular file");
}

TEST(PackageRules, FileNames) {
  // Near misses that pass: "console" only begins like a device name, and 10 and 0 lie outside the
  // reserved numbers 1 to 9. A name that is nothing but the extension passes too.
  for (std::string_view good : {"Foo.PK3", ".pk3", "console.pk3", "com10.pk3", "lpt0.pk3", "COM0.pk3"})
    EXPECT_TRUE(check_package_file_name(good).has_value()) << good;
  using namespace std::string_view_literals;
  // Device names are refused in any case, with a space behind them ("nul .pk3") and before the
  // first of several dots ("aux.x.pk3"). The sv suffix carries the NUL of "a\0b.pk3" into the
  // check; a plain literal would stop at "a".
  for (std::string_view bad :
       {"foo.pk3 "sv, "foo.pk3."sv, "foo.zip"sv, "con.pk3"sv, "Lpt1.pk3"sv, "nul .pk3"sv, "a/b.pk3"sv, "a\\b.pk3"sv,
        "c:x.pk3"sv, ""sv, "."sv, ".."sv, "a\0b.pk3"sv, "aux.x.pk3"sv}) {
    auto checked = check_package_file_name(bad);
    ASSERT_FALSE(checked.has_value()) << bad;
    EXPECT_EQ(checked.error().kind, Kind::UnsafePackageFilename);
  }
  EXPECT_EQ(check_package_file_name("con.pk3").error().text(), "unsafe package filename \"con.pk3\"");
}

TEST(PackageRules, EntryPaths) {
  // Only a whole component of two dots is refused, after either kind of slash. "a..b/c" and
  // ".../x" merely contain dots and pass, as do doubled slashes and the empty path.
  for (std::string_view bad : {"/x", "\\x", "c:x", "a/../b", "..\\x", "../", ".."})
    EXPECT_FALSE(sanitize_entry_path(bad).has_value()) << bad;
  for (std::string_view good : {"a//b", "./a", ".../x", "a..b/c", ""})
    EXPECT_TRUE(sanitize_entry_path(good).has_value()) << good;
}

TEST(PackageRules, WantedMap) {
  // The first two entries answer to the same name "x" and differ by checksum, so the checksum
  // decides between them.
  const std::vector<ArchiveMap> maps{{"maps/x.bsp", {"x"}, 1}, {"maps/X.BSP", {"x"}, 2}, {"maps/y.bsp", {"y"}, 3}};
  // Without a published checksum the first entry of that name is taken.
  EXPECT_EQ(check_wanted_map(maps, "x", std::nullopt)->entry, "maps/x.bsp");
  // "maps/X.bsp" is brought to the name "x" first. Checksum 2 then passes over the first entry,
  // and the result notes that it was compared.
  auto second = check_wanted_map(maps, "maps/X.bsp", 2);
  EXPECT_EQ(second->entry, "maps/X.BSP");
  EXPECT_TRUE(second->checksum_checked);
  EXPECT_EQ(check_wanted_map(maps, "   ", std::nullopt).error().kind, Kind::InvalidWantedMapName);
  EXPECT_EQ(check_wanted_map(maps, "dm/\"z\\", std::nullopt).error().text(),
            "archive does not contain wanted map \"dm/\\\"z\\\\\"");
  auto mismatch = check_wanted_map(maps, "x", -5);
  EXPECT_EQ(mismatch.error().text(), "archive map \"x\" does not match published checksum -5");
  // The error lists the checksums of the entries named "x", 1 and 2, and leaves out the 3 that
  // belongs to "y".
  EXPECT_EQ(mismatch.error().found, (std::vector<std::int32_t>{1, 2}));
}

// Looks in the folder itself, not below it. The prefix must stay the one the installer gives its
// temporary files, or the checks that use this prove nothing.
bool has_temporary(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".quillmar-tmp-")) return true;
  return false;
}

TEST(PackageInstall, PlacesAPackageOnceAndReplacesOnlyForServers) {
  fakes::TempFolder root;
  // Nothing here creates game/main, so the install has to make the missing folders itself.
  const auto target = root / "game/main";
  auto installed = install_archive(staged("good_deflated.pk3", "foo.pk3"), target);
  ASSERT_TRUE(installed.has_value()) << installed.error().text();
  EXPECT_EQ(*installed, target / "foo.pk3");
  EXPECT_EQ(fakes::read_file(*installed), fakes::read_file(fixture("good_deflated.pk3")));
  // 0666 less the umask, as any file the user makes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(installed->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Changes the case of the name on disk. A file system that tells case apart would let "foo.pk3"
  // in beside "Foo.pk3", so the install must look for the name without regard to case.
  fs::rename(*installed, target / "Foo.pk3");
  auto again = install_archive(staged("good_stored.pk3", "foo.pk3"), target);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, Kind::AlreadyExists);
  EXPECT_EQ(again.error().path, target / "Foo.pk3");

  auto replaced = install_server_archive(staged("good_stored.pk3", "foo.pk3"), target);
  ASSERT_TRUE(replaced.has_value());
  // The replacement goes to the spelling already on disk, which leaves one package and not two.
  EXPECT_EQ(*replaced, target / "Foo.pk3");
  EXPECT_EQ(fakes::read_file(*replaced), fakes::read_file(fixture("good_stored.pk3")));

  // A folder holds the name. The plain install reports it as taken, while the server install,
  // which may replace a package, fails because a folder cannot be replaced by one.
  fs::create_directories(target / "dir.pk3");
  EXPECT_EQ(install_archive(staged("good_stored.pk3", "dir.pk3"), target).error().kind, Kind::AlreadyExists);
  EXPECT_EQ(install_server_archive(staged("good_stored.pk3", "dir.pk3"), target).error().kind, Kind::Install);

  // The target is an ordinary file here, so no folder can be made of it and the error names the
  // target, not the package.
  const auto file = root.write("plain", "x");
  auto not_folder = install_archive(staged("good_stored.pk3"), file);
  EXPECT_EQ(not_folder.error().kind, Kind::Install);
  EXPECT_EQ(not_folder.error().path, file);
  EXPECT_EQ(install_archive(staged("exe_upper.pk3"), target).error().kind, Kind::ForbiddenExecutable);
  EXPECT_EQ(install_archive(staged("good_stored.pk3", "con.pk3"), target).error().kind, Kind::UnsafePackageFilename);
  // Looks once after all the refusals above, so none of them may leave a partial copy behind.
  EXPECT_FALSE(has_temporary(target));
}

// A caller that verified first installs without a second read, unless the
// package changed in between: then it is judged again.
TEST(PackageInstall, AVerifiedPackageThatChangedIsVerifiedAgain) {
  fakes::TempFolder root;
  const auto package = root.write("stage/pak.pk3", fakes::read_file(fixture("good_stored.pk3")));
  auto verified = verify_staged(StagedArchive{package, "pak.pk3"});
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(verified->maps.size(), 1u);
  ASSERT_TRUE(install_archive(*verified, root / "a").has_value());

  // The content changes under the same path while `verified` still describes the old one. Trusting
  // that result would install a package with a forbidden entry.
  root.write("stage/pak.pk3", fakes::read_file(fixture("exe_upper.pk3")));
  auto changed = install_archive(*verified, root / "b");
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().kind, Kind::ForbiddenExecutable);
  EXPECT_FALSE(fs::exists(root / "b/pak.pk3"));
}

// File operations that fail at one chosen step, and that record whether the
// new file was flushed before it was moved into place.
class FailingOps : public host::FileOps {
 public:
  // Move covers both kinds of rename, so a test need not know which one an install uses.
  enum class Step { None, Create, Write, Sync, Move };
  explicit FailingOps(Step step, int error = EIO) : step_(step), error_(error) {}
  // Each override fails before it reaches the real operation, so a failed step leaves no trace of
  // its own on disk.
  int open_exclusive(const fs::path& path, unsigned mode) override {
    if (step_ == Step::Create) return fail();
    return FileOps::open_exclusive(path, mode);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (step_ == Step::Write) return fail();
    return FileOps::write(fd, data, size);
  }
  int sync(int fd) override {
    if (step_ == Step::Sync) return fail();
    synced = true;
    return FileOps::sync(fd);
  }
  int rename(const fs::path& from, const fs::path& to) override {
    if (step_ == Step::Move) return fail();
    moved_after_sync = synced;
    return FileOps::rename(from, to);
  }
  int rename_noreplace(const fs::path& from, const fs::path& to) override {
    // Both moves are treated alike, with and without replacement, or one of the two installs would
    // escape the test.
    if (step_ == Step::Move) return fail();
    moved_after_sync = synced;
    return FileOps::rename_noreplace(from, to);
  }
  bool synced = false;
  // Copies `synced` at the moment of the move, so a flush that comes only afterwards leaves this
  // false.
  bool moved_after_sync = false;

 private:
  // Fails as a system call does, with errno set and -1 returned, so the installer's own error
  // handling is what runs.
  int fail() {
    errno = error_;
    return -1;
  }
  Step step_;
  int error_;
};

TEST(PackageInstall, EachFailedStepLeavesNoTemporaryFile) {
  using Step = FailingOps::Step;
  for (const Step step : {Step::Create, Step::Write, Step::Sync, Step::Move}) {
    for (const bool server : {false, true}) {
      // A new folder for each of the eight runs, so a file left by one cannot be blamed on the
      // next.
      fakes::TempFolder root;
      // Another error than the default EIO, to show that the code of the failed step itself
      // reaches the caller.
      FailingOps ops(step, ENOSPC);
      auto installed = server ? install_server_archive(staged("good_stored.pk3"), root.path(), ops)
                              : install_archive(staged("good_stored.pk3"), root.path(), ops);
      ASSERT_FALSE(installed.has_value());
      EXPECT_EQ(installed.error().kind, Kind::Install);
      EXPECT_EQ(installed.error().io, std::errc::no_space_on_device);
      // When the create fails there is no file yet, but after a failed write, flush or move the
      // temporary one exists and has to be removed.
      EXPECT_FALSE(has_temporary(root.path())) << static_cast<int>(step);
      EXPECT_FALSE(fs::exists(root / "pak.pk3"));
    }
  }
}

// Nothing used to be flushed before the move: a power loss could leave an
// empty package in place.
TEST(PackageInstall, FlushesThePackageBeforeTheMove) {
  for (const bool server : {false, true}) {
    fakes::TempFolder root;
    // With None each operation goes through to the real one and is only watched.
    FailingOps ops(FailingOps::Step::None);
    auto installed = server ? install_server_archive(staged("good_stored.pk3"), root.path(), ops)
                            : install_archive(staged("good_stored.pk3"), root.path(), ops);
    ASSERT_TRUE(installed.has_value());
    EXPECT_TRUE(ops.moved_after_sync);
  }
}

}  // namespace
}  // namespace core::install
