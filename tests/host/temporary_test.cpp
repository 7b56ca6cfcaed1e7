#include "host/temporary.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

bool is_test_folder_name(std::string_view name) { return host::matches_random_name(name, ".quillmar-test-"); }

constexpr host::TemporaryPattern patterns[] = {
    host::temporary_file_pattern,
    {host::TemporaryPattern::Kind::Folder, &is_test_folder_name},
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Holds a lock on an entry as its operation would, from another open file.
class Held {
 public:
  explicit Held(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~Held() { ::close(fd_); }

 private:
  int fd_;
};

TEST(Temporary, NamesFollowTheirPatternExactly) {
  EXPECT_TRUE(host::is_temporary_file_name(".quillmar-tmp-A1b2C3"));
  for (const char* name : {".quillmar-tmp-A1b2C", ".quillmar-tmp-A1b2C34", ".quillmar-tmp-A1b2C_", ".tmpA1b2C3",
                           "quillmar-tmp-A1b2C3", ".quillmar-tmp-A1b2C3.pk3"})
    EXPECT_FALSE(host::is_temporary_file_name(name)) << name;
  EXPECT_TRUE(host::matches_random_name(".quillmar-x-abcdef.partial", ".quillmar-x-", ".partial"));
  EXPECT_FALSE(host::matches_random_name(".quillmar-x-abcdef.partia", ".quillmar-x-", ".partial"));
  const std::string tail = host::random_tail();
  EXPECT_TRUE(host::matches_random_name(tail, ""));
}

// The table of what a sweep meets: a dead operation's entries (unlocked)
// go; a live one's (locked), names that are not exactly ours, entries of
// the other kind and links stay.
TEST(Temporary, ASweepRemovesOnlyUnlockedEntriesOfOurPatterns) {
  fakes::TempFolder folder;
  const auto dead_file = folder.write(".quillmar-tmp-Dead01", "left");
  const auto dead_folder = folder.folder(".quillmar-test-Dead02");
  folder.write(".quillmar-test-Dead02/inside/deep.bin", "bytes");
  const auto live_file = folder.write(".quillmar-tmp-Live01", "writing");
  const auto live_folder = folder.folder(".quillmar-test-Live02");
  folder.write(".quillmar-test-Live02/part", "x");
  const Held file_lock(live_file);
  const Held folder_lock(live_folder);
  // Foreign or only similar: kept.
  for (const char* name : {".quillmar-tmp-Abc12", ".quillmar-tmp-Abc1234", ".tmpAbc123", "quillmar-tmp-Abc123",
                           ".quillmar-other-Abc123", "maps.pk3"})
    folder.write(name, "theirs");
  folder.folder(".quillmar-tmp-Folder");      // a file pattern, but a folder
  folder.write(".quillmar-test-File01", "");  // a folder pattern, but a file
  // A link with our name never counts, nor is what it points at touched.
  const auto elsewhere = folder.folder("elsewhere");
  folder.write("elsewhere/keep", "k");
  fs::create_directory_symlink(elsewhere, folder / ".quillmar-test-Link01");
  fs::create_symlink(folder / "maps.pk3", folder / ".quillmar-tmp-Link02");

  EXPECT_EQ(host::sweep_temporaries(folder.path(), patterns), 2u);

  EXPECT_EQ(names_in(folder.path()),
            (std::vector<std::string>{".quillmar-other-Abc123", ".quillmar-test-File01", ".quillmar-test-Link01",
                                      ".quillmar-test-Live02", ".quillmar-tmp-Abc12", ".quillmar-tmp-Abc1234",
                                      ".quillmar-tmp-Folder", ".quillmar-tmp-Link02", ".quillmar-tmp-Live01",
                                      ".tmpAbc123", "elsewhere", "maps.pk3", "quillmar-tmp-Abc123"}));
  EXPECT_EQ(fakes::read_file(live_folder / "part"), "x");
  EXPECT_EQ(fakes::read_file(elsewhere / "keep"), "k");
}

TEST(Temporary, ALockedFolderStaysWhileHeldAndGoesOnceItsHolderIsGone) {
  fakes::TempFolder folder;
  auto made = host::make_locked_folder(folder.path(), ".quillmar-test-");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(is_test_folder_name(made->path.filename().string()));
  folder.write(made->path.filename().string() + "/file", "x");

  EXPECT_EQ(host::sweep_temporaries(folder.path(), patterns), 0u);
  EXPECT_TRUE(fs::exists(made->path / "file"));

  // Its operation died without removing it: the lock went with it.
  made->lock.release();
  EXPECT_EQ(host::sweep_temporaries(folder.path(), patterns), 1u);
  EXPECT_FALSE(fs::exists(made->path));
}

TEST(Temporary, ATemporaryFolderRemovesItselfWithItsContents) {
  fakes::TempFolder folder;
  fs::path path;
  {
    auto made = host::make_locked_folder(folder.path(), ".quillmar-test-", 0700);
    ASSERT_TRUE(made);
    host::TemporaryFolder temporary(std::move(*made));
    path = temporary.path();
    folder.write(path.filename().string() + "/a/b/c", "x");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(Temporary, AnEntryASweepTookFirstIsNotTakenForNew) {
  fakes::TempFolder folder;
  const auto path = folder.folder(".quillmar-test-Taken1");
  // A sweep holds it (it found it unlocked) while the maker comes to lock it.
  const Held sweep(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto lock = host::lock_new_entry(fd, path);
  EXPECT_FALSE(lock);
  ::close(fd);
  // A name that now holds another entry than the one made is refused too.
  const auto file = folder.write(".quillmar-tmp-Moved1", "x");
  const int opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  fs::remove(file);
  folder.write(".quillmar-tmp-Moved1", "someone else's");
  EXPECT_FALSE(host::lock_new_entry(opened, file));
  ::close(opened);
  // A taken name of a folder made at a fixed place reads as taken.
  auto again = host::make_locked_folder_at(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::file_exists);
}

}  // namespace

namespace {

// A failure inside our temporaries is told by the folder the player knows.
TEST(KnownFolder, CutsAtTheFirstTemporaryOfOurs) {
  const struct {
    const char* path;
    const char* known;
  } cases[] = {
      {"/tmp/.quillmar-staging-ab12cd/.quillmar-tmp-ef34gh", "/tmp"},
      {"/games/mohaa/main/.quillmar-tmp-ef34gh", "/games/mohaa/main"},
      {"/games/.quillmar-openmohaa-ab12cd/openmohaa/zpak.pk3", "/games"},
      {"/home/p/Games/.quillmar-copy-123-0.partial/main", "/home/p/Games"},
      {"/games/mohaa/.quillmar-engines/original/MOHAA.exe", "/games/mohaa/.quillmar-engines/original/MOHAA.exe"},
      {"/games/mohaa/.quillmar-openmohaa.json", "/games/mohaa/.quillmar-openmohaa.json"},
      {"/games/mohaa/.quillmar-copy-incomplete", "/games/mohaa/.quillmar-copy-incomplete"},
      {"/games/.quillmar-tmp-toolong1", "/games/.quillmar-tmp-toolong1"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::known_folder(c.path), std::filesystem::path(c.known)) << c.path;
  EXPECT_EQ(host::failure_at("could not write", "/tmp/.quillmar-staging-ab12cd/.quillmar-tmp-ef34gh",
                             std::make_error_code(std::errc::no_space_on_device)),
            "could not write at /tmp: No space left on device");
  EXPECT_EQ(host::failure_at("could not write", "/tmp/x", {}), "could not write at /tmp/x");
}

}  // namespace
