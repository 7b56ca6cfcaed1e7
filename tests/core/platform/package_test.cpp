/*
 * Runs the package code on real files in a temporary folder, covering entry path normalization,
 * the size and digest check, and the transaction that puts files in place or rolls back. Fixture
 * supplies old files and five operations, and FailingMoves is handed to the transaction to break a
 * chosen rename. Afterwards the tests read contents and modes back and search the tree for
 * leftover temporary names. The order of the operations matters, because the failure tests pick
 * them by position.
 */
#include "core/platform/package/package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/atomic_file.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::platform::package {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;

// The real calls, except the chosen moves: the n-th commit move (a move of a
// temporary file onto a name that is not temporary) and any move onto one
// chosen destination once the commit has failed.
class FailingMoves : public FileOps {
 public:
  // The counter is raised before it is compared, so it starts at 1 and a value of 0 matches no
  // move.
  int fail_commit_move = 0;  // 1-based; 0: none
  // Takes effect only after the chosen commit move has failed. The earlier move onto the same
  // destination therefore succeeds, and the later restore is the one that breaks.
  fs::path fail_restore_to;
  int rename(const fs::path& from, const fs::path& to) override {
    if (host::is_temporary_file_name(from.filename().string())) {
      // The short circuit stops the counting at the first failure, so the moves of the roll-back
      // are not taken for further commits. With fail_commit_move = 3, moves 1 and 2 reach the real
      // rename and move 3 returns -1.
      if (!committing_failed_ && ++commit_moves_ == fail_commit_move) {
        committing_failed_ = true;
        // The override must fail the way the system call does, with -1 and errno, since the caller
        // reports the reason from errno.
        errno = EACCES;
        return -1;
      }
      if (committing_failed_ && to == fail_restore_to) {
        errno = EIO;
        return -1;
      }
    }
    return FileOps::rename(from, to);
  }

 private:
  int commit_moves_ = 0;
  bool committing_failed_ = false;
};

// Every file name below `root`, relative, with the temporary ones marked.
std::vector<std::string> temporaries_below(const fs::path& root) {
  std::vector<std::string> found;
  // The walk is recursive because operations also write into subfolders such as game/fresh/deep,
  // where a leftover could hide.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (host::is_temporary_file_name(entry.path().filename().string())) found.push_back(entry.path().string());
  return found;
}

// Returns the permission bits with the set-id and sticky bits, without the file type. A failed
// stat gives 0, which differs from the modes expected here, so a missing file fails the
// comparison.
unsigned mode_of(const fs::path& path) {
  // The struct keyword is required, because the function of the same name hides the type.
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777u : 0u;
}

TEST(EntryPath, NormalizesOrRefuses) {
  // Backslashes count as separators, so "a\\..\\b" is refused just like "a/../b". Only a component
  // that is exactly ".." is refused, so ".../x" passes. A "." component and a trailing slash are
  // kept as they are.
  const struct {
    const char* name;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"docs\\readme.txt", "docs/readme.txt"},
      {"./game.dll", "./game.dll"},
      {"a\\b/./c.txt", "a/b/./c.txt"},
      {".../x", ".../x"},
      {"main/", "main/"},
      {"openmohaa", "openmohaa"},
      {"../x", nullptr},
      {"a/../b", nullptr},
      {"a\\..\\b", nullptr},
      {"a/..", nullptr},
      {"/x", nullptr},
      {"\\x", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"C:/x", nullptr},
      {"a:b", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = normalize_entry_path(c.name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      // value_or turns an unexpected refusal into a readable mismatch instead of an exception that
      // would end the loop.
      EXPECT_EQ(got.value_or("<refused>"), c.expected) << c.name;
    }
  }
}

TEST(PackageBytes, SizeFirstThenExactDigest) {
  const std::string text = "abc";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

  const auto good = verify_package_bytes(bytes, 3, digest);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, digest);

  // One byte short: the size, whatever the digest.
  const auto short_one = verify_package_bytes(std::span(bytes).first(2), 3, digest);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().kind, PackageCheckError::Kind::SizeMismatch);
  EXPECT_EQ(short_one.error().expected_size, 3u);
  EXPECT_EQ(short_one.error().actual_size, 2u);

  // The digest comparison is exact: upper-case digits or a missing first digit give
  // DigestMismatch, and the error carries both the expected text as given and the computed digest.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& expected : {upper, digest.substr(1), std::string()}) {
    const auto wrong = verify_package_bytes(bytes, 3, expected);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, PackageCheckError::Kind::DigestMismatch);
    EXPECT_EQ(wrong.error().expected_digest, expected);
    EXPECT_EQ(wrong.error().actual_digest, digest);
  }
}

// A game folder with two old files and five new sources.
struct Fixture {
  // Must stay declared before game, whose initializer calls temp.folder.
  TempFolder temp;
  fs::path game = temp.folder("game");
  std::vector<FileOperation> operations;

  // The modes are set with chmod after writing, so they don't depend on the umask. 0755 on the old
  // file serves the restore checks, 0750 on new/5 the install check.
  Fixture() {
    temp.write("game/replaced.bin", "old one");
    ::chmod((game / "replaced.bin").c_str(), 0755);
    temp.write("game/main/kept.cfg", "old four");
    for (int i = 1; i <= 5; ++i) temp.write("new/" + std::to_string(i), "new " + std::to_string(i));
    ::chmod((temp / "new/5").c_str(), 0750);
    // Operations 1 and 4 replace existing files and the others add new ones; the third needs
    // folders that do not exist yet. Operation i takes its contents from new/i, and reordering
    // them would change what a failure at move 3 hits.
    operations = {
        {game / "replaced.bin", temp / "new/1"},     {game / "main/added.pk3", temp / "new/2"},
        {game / "fresh/deep/x.dat", temp / "new/3"}, {game / "main/kept.cfg", temp / "new/4"},
        {game / "openmohaa", temp / "new/5"},
    };
  }
};

TEST(PackageTransaction, InstallsEveryFileWithItsSourceMode) {
  Fixture f;
  // An empty list of operations is a success, not an error.
  ASSERT_TRUE(install_transaction({}));
  const auto done = install_transaction(f.operations);
  ASSERT_TRUE(done);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read_file(f.operations[i].destination), "new " + std::to_string(i + 1));
  EXPECT_EQ(mode_of(f.game / "openmohaa"), 0750u);  // a native program stays executable
  EXPECT_TRUE(temporaries_below(f.temp.path()).empty());

  // One destination twice: the later one wins.
  const std::vector<FileOperation> twice{{f.game / "x", f.temp / "new/1"}, {f.game / "x", f.temp / "new/2"}};
  ASSERT_TRUE(install_transaction(twice));
  EXPECT_EQ(read_file(f.game / "x"), "new 2");
}

TEST(PackageTransaction, FailedMoveRollsBackWhatWasCommitted) {
  Fixture f;
  FailingMoves ops;
  // Moves 1 and 2 have then replaced replaced.bin and added added.pk3, so the roll-back has one
  // file to restore and one to remove.
  ops.fail_commit_move = 3;
  const auto failed = install_transaction(f.operations, {}, ops);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PackageError::Kind::Io);
  EXPECT_EQ(failed.error().path, f.game / "fresh/deep/x.dat");
  // The EACCES set by FailingMoves compares equal to this portable condition.
  EXPECT_EQ(failed.error().source, std::errc::permission_denied);

  EXPECT_EQ(read_file(f.game / "replaced.bin"), "old one");  // restored
  EXPECT_EQ(mode_of(f.game / "replaced.bin"), 0755u);        // with its own mode
  EXPECT_FALSE(fs::exists(f.game / "main/added.pk3"));       // new: removed again
  EXPECT_FALSE(fs::exists(f.game / "fresh/deep/x.dat"));     // never moved
  EXPECT_EQ(read_file(f.game / "main/kept.cfg"), "old four");
  EXPECT_FALSE(fs::exists(f.game / "openmohaa"));
  EXPECT_TRUE(temporaries_below(f.temp.path()).empty());
}

TEST(PackageTransaction, BackupWhoseRestoreFailsIsKeptBesideItsDestination) {
  Fixture f;
  f.temp.write("game/replaced.bin.quillmar-backup", "somebody's");  // not free
  FailingMoves ops;
  ops.fail_commit_move = 3;
  // The first commit move also goes to this path but succeeds, because no commit has failed yet at
  // that point.
  ops.fail_restore_to = f.game / "replaced.bin";
  std::vector<std::pair<fs::path, fs::path>> told;
  const auto failed = install_transaction(
      f.operations, [&](const fs::path& kept, const fs::path& destination) { told.emplace_back(kept, destination); },
      ops);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, f.game / "fresh/deep/x.dat");  // the failure that started it

  // The plain backup name is already taken, so the kept copy gets the suffix ".1" and the existing
  // file stays untouched.
  const auto kept = f.game / "replaced.bin.quillmar-backup.1";
  EXPECT_EQ(read_file(kept), "old one");
  EXPECT_EQ(mode_of(kept), 0755u);
  EXPECT_EQ(read_file(f.game / "replaced.bin.quillmar-backup"), "somebody's");
  // Only the backup that could not be restored is reported; added.pk3 had no earlier version to
  // keep.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::make_pair(kept, f.game / "replaced.bin"));
  // The rest of the roll-back still ran.
  EXPECT_FALSE(fs::exists(f.game / "main/added.pk3"));
  EXPECT_TRUE(temporaries_below(f.temp.path()).empty());
}

TEST(PackageTransaction, RefusalsBeforeAnythingIsWritten) {
  Fixture f;
  const auto folder = f.temp.folder("game/main/added.pk3");  // a folder where a file goes
  auto operations = f.operations;
  const auto refused = install_transaction(operations);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, PackageError::Kind::TargetIsDirectory);
  EXPECT_EQ(refused.error().path, folder);
  EXPECT_EQ(read_file(f.game / "replaced.bin"), "old one");
  EXPECT_TRUE(temporaries_below(f.temp.path()).empty());
  // The folder has to go, or the next call would be refused for the same reason as the first.
  fs::remove(folder);

  // A missing source: `Io` at the source, the earlier staged files gone.
  operations[3].source = f.temp / "new/missing";
  const auto missing = install_transaction(operations);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PackageError::Kind::Io);
  EXPECT_EQ(missing.error().path, f.temp / "new/missing");
  EXPECT_EQ(read_file(f.game / "replaced.bin"), "old one");
  EXPECT_FALSE(fs::exists(f.game / "main/added.pk3"));
  EXPECT_TRUE(temporaries_below(f.temp.path()).empty());

  // A bare relative name has an empty parent path, which is what yields NoParent.
  const FileOperation bare{"quillmar-no-such-name", f.temp / "new/1"};
  const auto no_parent = install_transaction(std::span(&bare, 1));
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().kind, PackageError::Kind::NoParent);
}

// A pipe named like a program, as a source or as the destination that would
// be backed up, is refused at its path at once instead of waiting for a
// writer.
TEST(PackageTransaction, PipesAreRefusedWithoutBlocking) {
  for (const bool as_destination : {false, true}) {
    Fixture f;
    const auto pipe = as_destination ? f.game / "openmohaa" : f.temp / "new/5";
    // mkfifo fails on an existing name, and the fixture has already written new/5. The destination
    // openmohaa does not exist yet.
    if (!as_destination) fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // An open that waits for a writer would hang the whole test program, so the call runs in a
    // child with a time limit and its checks are folded into one bool.
    const auto outcome = fakes::run_bounded_in_child([&] {
      const auto failed = install_transaction(f.operations);
      return !failed && failed.error().kind == PackageError::Kind::Io && failed.error().path == pipe &&
             temporaries_below(f.temp.path()).empty() && read_file(f.game / "replaced.bin") == "old one";
    });
    EXPECT_EQ(outcome, "passed") << pipe;
  }
}

}  // namespace
}  // namespace core::platform::package
