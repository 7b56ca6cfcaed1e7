#include "host/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/temp_folder.hpp"

namespace {

using host::AtomicStep;

// The real calls, except the chosen one, which fails with the chosen error.
enum class Fail { None, Open, Write, Sync, Close, Rename, RenameNoreplaceUnsupported, Unlink };

class FailingOps : public host::FileOps {
 public:
  explicit FailingOps(Fail fail, int error = EIO) : fail_(fail), error_(error) {}
  int open_exclusive(const std::filesystem::path& path, unsigned mode) override {
    if (fail_ == Fail::Open) return refuse();
    return FileOps::open_exclusive(path, mode);
  }
  int open_unnamed(const std::filesystem::path& folder, unsigned mode) override {
    if (fail_ == Fail::Open) return refuse();
    return FileOps::open_unnamed(folder, mode);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (fail_ == Fail::Write) return refuse();
    return FileOps::write(fd, data, size);
  }
  int sync(int fd) override { return fail_ == Fail::Sync ? refuse() : FileOps::sync(fd); }
  int close(int fd) override {
    const int closed = FileOps::close(fd);
    return fail_ == Fail::Close ? refuse() : closed;
  }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return fail_ == Fail::Rename ? refuse() : FileOps::rename(from, to);
  }
  int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (fail_ == Fail::RenameNoreplaceUnsupported) {
      errno = EINVAL;
      return -1;
    }
    return FileOps::rename_noreplace(from, to);
  }
  int unlink(const std::filesystem::path& path) override {
    if (fail_ == Fail::Unlink && !host::is_temporary_file_name(path.filename().string())) return refuse();
    return FileOps::unlink(path);
  }

 private:
  int refuse() const {
    errno = error_;
    return -1;
  }
  Fail fail_;
  int error_;
};

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  fakes::TempFolder folder;
  const auto target = folder.write("state.json", "old");
  ASSERT_TRUE(host::replace_file_atomically(target, "new contents"));
  EXPECT_EQ(fakes::read_file(target), "new contents");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state.json"});

  // A new file gets the mode asked for (not a temporary file's 0600).
  const auto fresh = folder / "fresh";
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(host::replace_file_atomically(fresh, "x", 0644));
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFile, AFailureAtEachStepKeepsTheOldFileAndRemovesTheTemporaryOne) {
  struct Case {
    Fail fail;
    AtomicStep step;
    bool names_target;  // else the folder
  };
  const Case cases[] = {
      {Fail::Open, AtomicStep::Create, false}, {Fail::Write, AtomicStep::Write, true},
      {Fail::Sync, AtomicStep::Write, true},   {Fail::Close, AtomicStep::Write, true},
      {Fail::Rename, AtomicStep::Move, true},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    const auto target = folder.write("state.json", "old");
    FailingOps ops(c.fail, ENOSPC);
    auto result = host::replace_file_atomically(target, "new", 0644, ops);
    ASSERT_FALSE(result) << static_cast<int>(c.fail);
    EXPECT_EQ(result.error().step, c.step);
    EXPECT_EQ(result.error().path, c.names_target ? target : folder.path());
    EXPECT_EQ(result.error().io, std::errc::no_space_on_device);
    EXPECT_EQ(fakes::read_file(target), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state.json"}) << static_cast<int>(c.fail);
  }
}

// The real calls, on the unnamed route or forced onto the named one, with a
// writer that dies just before its rename.
class KilledBeforeRename : public host::FileOps {
 public:
  explicit KilledBeforeRename(bool named) : named_(named) {}
  int open_unnamed(const std::filesystem::path& folder, unsigned mode) override {
    if (named_) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return FileOps::open_unnamed(folder, mode);
  }
  int rename(const std::filesystem::path&, const std::filesystem::path&) override {
    ::raise(SIGKILL);
    return -1;
  }

 private:
  bool named_;
};

TEST(AtomicFile, AKilledWritersTemporaryFileGoesWithTheNextWriteAndLiveOnesStay) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    fakes::TempFolder folder;
    const auto target = folder.write("telemetry.json", "old");
    // A writer killed between its temporary file and the rename.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KilledBeforeRename ops(named);
      (void)host::replace_file_atomically(target, "lost", 0644, ops);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto left = names_in(folder.path());
    ASSERT_EQ(left.size(), 2u);
    const std::string stale = left[0];
    ASSERT_TRUE(host::is_temporary_file_name(stale)) << stale;

    // Beside it: a live writer's temporary file (locked), and names that
    // only look like ours.
    const auto live = folder.write(".quillmar-tmp-Live01", "writing");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const char* other :
         {".telemetry.json.tmpAbc123", ".tmpKept99", ".quillmar-tmp-Too_long", "telemetry.json.tmp"})
      folder.write(other, "x");

    ASSERT_TRUE(host::replace_file_atomically(target, "new", 0644, host::system_file_ops()));
    EXPECT_EQ(fakes::read_file(target), "new");
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{".quillmar-tmp-Live01", ".quillmar-tmp-Too_long", ".telemetry.json.tmpAbc123",
                                        ".tmpKept99", "telemetry.json", "telemetry.json.tmp"}));
    ::close(held);
    // Once its writer is gone, the next write removes it too.
    ASSERT_TRUE(host::replace_file_atomically(target, "newer"));
    const auto after = names_in(folder.path());
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string(".quillmar-tmp-Live01")), 0);
  }
}

TEST(AtomicFile, AKeptFileStaysLockedWhileItsOwnerHoldsIt) {
  fakes::TempFolder folder;
  auto kept = host::write_kept_file(folder.path(), "kept");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(host::is_temporary_file_name(kept->path.filename().string()));
  // Another write in the folder leaves it while its owner holds it.
  ASSERT_TRUE(host::replace_file_atomically(folder / "state.json", "x"));
  EXPECT_EQ(fakes::read_file(kept->path), "kept");
  kept->lock.release();
  ASSERT_TRUE(host::replace_file_atomically(folder / "state.json", "y"));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state.json"});
  // A target whose name is as long as a name can be still gets a temporary name.
  const std::string longest(255, 'n');
  ASSERT_TRUE(host::replace_file_atomically(folder / longest, "x"));
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{longest, "state.json"}));
}

TEST(AtomicFile, OnlyARegularFileIsReplaced) {
  fakes::TempFolder folder;
  const auto pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto dir = folder.folder("dir");
  for (const auto& target : {pipe, dir}) {
    auto result = host::replace_file_atomically(target, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, AtomicStep::Move);
  }
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"dir", "pipe"}));
}

TEST(AtomicFile, KeptFilesHaveFreshTemporaryNames) {
  fakes::TempFolder folder;
  auto first = host::write_kept_file(folder.path(), "same");
  auto second = host::write_kept_file(folder.path(), "same");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path, second->path);
  EXPECT_TRUE(host::is_temporary_file_name(first->path.filename().string()));
  EXPECT_EQ(fakes::read_file(first->path), "same");

  FailingOps ops(Fail::Write);
  auto failed = host::write_kept_file(folder.path(), "bytes", 0644, ops);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, folder.path());
  EXPECT_EQ(names_in(folder.path()).size(), 2u);
}

TEST(AtomicFile, MoveWithoutReplacingRefusesAnExistingName) {
  for (const Fail fail : {Fail::None, Fail::RenameNoreplaceUnsupported}) {
    fakes::TempFolder folder;
    const auto from = folder.write("from", "new");
    const auto taken = folder.write("taken", "old");
    FailingOps ops(fail);
    auto refused = host::move_without_replacing(from, taken, ops);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().io, std::errc::file_exists);
    EXPECT_EQ(fakes::read_file(taken), "old");
    EXPECT_EQ(fakes::read_file(from), "new");

    ASSERT_TRUE(host::move_without_replacing(from, folder / "free", ops));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"free", "taken"}));
    EXPECT_EQ(fakes::read_file(folder / "free"), "new");
  }
}

TEST(AtomicFile, TheFallbackMoveUndoesItsLinkWhenTheOldNameCannotGo) {
  fakes::TempFolder folder;
  const auto from = folder.write("from", "new");
  struct Both : FailingOps {
    Both() : FailingOps(Fail::RenameNoreplaceUnsupported) {}
    int unlink(const std::filesystem::path& path) override {
      if (path.filename() == "from") {
        errno = EACCES;
        return -1;
      }
      return FileOps::unlink(path);
    }
  } both;
  auto result = host::move_without_replacing(from, folder / "to", both);
  ASSERT_FALSE(result);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"from"});
}

}  // namespace
