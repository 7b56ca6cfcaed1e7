/*
 * Tests deleting an installed package and giving the game its own file back, also when a step
 * fails or the process dies midway. The Removing fixture writes real files and records them with
 * their true hash, so remove_recorded gets an item that matches the disk until a test breaks the
 * match. File operations go through FileOps, which subclasses override to fail, observe or end the
 * process at a chosen call. After such a stop the sweeps run as they would at a start, and the
 * record is compared with the folder.
 */
#include "app/installed/removal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "app/installed/interrupted.hpp"
#include "app/installed/original.hpp"
#include "app/installed/record.hpp"
#include "platform/engine/leftovers.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::installed {
namespace {

// A game folder, its record, and a package recorded as installed.
class Removing : public ::testing::Test {
 protected:
  // Every item keeps the default id, so path is what tells them apart in the record. The hash and
  // size come from the bytes just written, which makes the item removable as it stands.
  InstalledItem install(const std::string& relative, std::string_view bytes,
                        std::optional<fs::path> replaced = std::nullopt) {
    const auto path = root.write(relative, bytes);
    InstalledItem item;
    item.title = "Server pack";
    item.filename = path.filename().string();
    item.path = path;
    item.sha256 = file_sha256(path).value();
    item.size = bytes.size();
    item.installed_at = 1;
    item.replaced_original = std::move(replaced);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an item.
    EXPECT_TRUE(add_item(record, item));
    return item;
  }

  fakes::TempFolder root;
  // Declared after root, since members are initialised in order and this one is built from root.
  fs::path record = root / "data/installed-content.json";
};

TEST_F(Removing, OnlyTheFileThatWasInstalled) {
  auto recorded = install("main/a.pk3", "abc");
  EXPECT_EQ(recorded.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string before = fakes::read_file(record);

  // The file is intact, but filename no longer agrees with the last part of path, and that alone
  // stops the removal.
  auto renamed = recorded;
  renamed.filename = "b.pk3";
  EXPECT_EQ(remove_recorded(record, renamed).error().text, changed_message);
  // Same length as the recorded "abc", so a check of the size would pass; the hash has to tell
  // them apart.
  root.write("main/a.pk3", "abd");
  EXPECT_EQ(remove_recorded(record, recorded).error().kind, Removal::Kind::Changed);
  EXPECT_TRUE(fs::exists(recorded.path));
  EXPECT_EQ(fakes::read_file(record), before);

  root.write("main/a.pk3", "abc");
  // The name check ignores letter case, so A.PK3 still fits a path ending in a.pk3.
  auto upper = recorded;
  upper.filename = "A.PK3";
  auto removed = remove_recorded(record, upper);
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_FALSE(removed->restored);
  EXPECT_FALSE(fs::exists(recorded.path));
  EXPECT_TRUE(load(record).empty());

  auto gone = check_unchanged(recorded);
  EXPECT_EQ(gone.error().kind, Removal::Kind::ReadFailed);
  EXPECT_EQ(gone.error().text, std::error_code(ENOENT, std::generic_category()).message());
  // Opening a FIFO for reading normally waits until a writer comes, so the check has to turn it
  // away by its type and not start reading it.
  ASSERT_EQ(::mkfifo(recorded.path.c_str(), 0600), 0);
  EXPECT_EQ(check_unchanged(recorded).error().text, "not a regular file");
  // A file the record no longer names is not ours to delete.
  fs::remove(recorded.path);
  // The bytes match the item again, but the removal above took it out of the record, and the
  // record decides.
  root.write("main/a.pk3", "abc");
  EXPECT_EQ(remove_recorded(record, recorded).error().kind, Removal::Kind::NotRecorded);
  EXPECT_TRUE(fs::exists(recorded.path));
}

// A server's package that took the place of the game's own file puts that
// file back when it is removed; nothing else is ever moved or overwritten.
TEST_F(Removing, PutsBackTheGamesOwnFile) {
  struct Case {
    std::string name;
    std::string original;    // the game's file, under its own name
    std::string aside;       // where the install moved it
    std::string recorded;    // what the record names as moved aside
    std::string in_the_way;  // a file made since under the original's name
    bool restored;
  };
  // The original goes back only if its name without the suffix equals the package's apart from
  // letter case, the suffix ends in digits, and nothing holds that name now. So Pak0.pk3 returns
  // for pak0.pk3, while pak1.pk3 does not. In the last three cases the package is still removed,
  // but the original stays where it was moved.
  const std::vector<Case> cases{
      {"same name", "pak0.pk3", "pak0.pk3.replaced-1700000000", "pak0.pk3.replaced-1700000000", "", true},
      {"other case", "Pak0.pk3", "Pak0.pk3.replaced-1700000000", "Pak0.pk3.replaced-1700000000", "", true},
      {"a file took its name", "Pak0.pk3", "Pak0.pk3.replaced-1700000000", "Pak0.pk3.replaced-1700000000", "Pak0.pk3",
       false},
      {"not named after the package", "pak1.pk3", "pak1.pk3.replaced-1700000000", "pak1.pk3.replaced-1700000000", "",
       false},
      {"not a name we make", "pak0.pk3", "pak0.pk3.replaced-17x", "pak0.pk3.replaced-17x", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto main = root.folder("main");
    root.write("main/" + c.aside, "the game's own package");
    if (!c.in_the_way.empty()) root.write("main/" + c.in_the_way, "put here since");
    auto item = install("main/pak0.pk3", "the server's package", main / c.recorded);
    auto removed = remove_recorded(record, item);
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_EQ(removed->restored, c.restored);
    EXPECT_TRUE(load(record).empty());
    if (c.restored) {
      EXPECT_EQ(fakes::read_file(main / c.original), "the game's own package");
      EXPECT_FALSE(fs::exists(main / c.aside));
    } else {
      EXPECT_EQ(fakes::read_file(main / c.aside), "the game's own package");
      if (!c.in_the_way.empty()) {
        EXPECT_EQ(fakes::read_file(main / c.in_the_way), "put here since");
      }
    }
    // When the original is itself called pak0.pk3, a file of that name may rightly be there again,
    // so its absence is checked just for the other names.
    if (c.original != "pak0.pk3") {
      EXPECT_FALSE(fs::exists(main / "pak0.pk3"));
    }
    // The next case reuses the same names, and a leftover Pak0.pk3 would stand in the way of its
    // restore.
    fs::remove_all(main);
  }
}

// Looks at the folder's direct entries and not at subfolders. The folder must exist, or
// directory_iterator throws.
bool leaves_temporaries(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".quillmar-")) return true;
  return false;
}

// The file goes aside before the record changes and is deleted after: a
// record that cannot be written puts the file back, a file that cannot be
// moved leaves both alone.
TEST_F(Removing, MovesTheFileAsideFirstAndPutsItBackWhenTheRecordStays) {
  struct Ops : host::FileOps {
    fs::path record;
    bool fail_record = false, fail_move = false;
    std::string record_at_move, record_at_delete;
    int rename(const fs::path& from, const fs::path& to) override {
      // Only a rename onto the record fails, as on a full disk, so moving the package aside and
      // back still works.
      if (fail_record && to == record) {
        errno = ENOSPC;
        return -1;
      }
      return host::FileOps::rename(from, to);
    }
    int rename_noreplace(const fs::path& from, const fs::path& to) override {
      // The package leaves its name through this call, so the record is read just before the move.
      if (from.extension() == ".pk3") {
        record_at_move = fakes::read_file(record);
        if (fail_move) {
          errno = EACCES;
          return -1;
        }
      }
      return host::FileOps::rename_noreplace(from, to);
    }
    int unlink(const fs::path& path) override {
      // Narrowed to the removal's own temporaries, so that another unlink cannot overwrite the
      // captured text.
      if (path.filename().string().starts_with(removal_temporary_prefix)) record_at_delete = fakes::read_file(record);
      return host::FileOps::unlink(path);
    }
  };
  install("main/keep.pk3", "kept");
  const auto item = install("main/a.pk3", "abc");
  const std::string before = fakes::read_file(record);

  Ops full;
  full.record = record;
  full.fail_record = true;
  auto unwritten = remove_recorded(record, item, full);
  EXPECT_EQ(unwritten.error().kind, Removal::Kind::RecordFailed);
  EXPECT_EQ(unwritten.error().text, std::error_code(ENOSPC, std::generic_category()).message());
  // By the time the record write fails the package has already been moved aside, so finding it
  // here shows that it was put back.
  EXPECT_EQ(fakes::read_file(item.path), "abc");
  EXPECT_EQ(fakes::read_file(record), before);
  EXPECT_FALSE(leaves_temporaries(item.path.parent_path()));

  Ops locked;
  locked.record = record;
  locked.fail_move = true;
  auto unmoved = remove_recorded(record, item, locked);
  EXPECT_EQ(unmoved.error().kind, Removal::Kind::DeleteFailed);
  EXPECT_EQ(unmoved.error().text, std::error_code(EACCES, std::generic_category()).message());
  EXPECT_EQ(fakes::read_file(item.path), "abc");
  EXPECT_EQ(fakes::read_file(record), before);

  Ops watched;
  watched.record = record;
  // Index 1 is a.pk3, as keep.pk3 was recorded first. Loading it afresh also shows that two failed
  // attempts left the item fit to remove.
  ASSERT_TRUE(remove_recorded(record, load(record)[1], watched));
  // At the move the record still names a.pk3, and at the delete it no longer does. A stop in
  // between therefore leaves the bytes under a temporary name for a later sweep to settle.
  EXPECT_NE(watched.record_at_move.find("a.pk3"), std::string::npos);
  EXPECT_EQ(watched.record_at_delete.find("a.pk3"), std::string::npos) << watched.record_at_delete;
  EXPECT_NE(watched.record_at_delete.find("keep.pk3"), std::string::npos);
  EXPECT_FALSE(fs::exists(item.path));
  EXPECT_FALSE(leaves_temporaries(item.path.parent_path()));
}

// A removal stopped dead after each of its file operations in turn (the
// child ends there, as a kill would), then the start's sweep, before or
// after the sweep of what killed engine operations left in the game folder:
// the record names the package exactly while the package is there, the
// game's own file is in exactly one place, and no temporary stays.
TEST_F(Removing, StoppedAtAnyStepTheStartLeavesTheItemWithItsFileOrNeither) {
  struct Stopping : host::FileOps {
    int left;
    explicit Stopping(int steps) : left(steps) {}
    void step() {
      // Ends the process before the operation it guards: with steps at 2, two operations are done
      // and the third never happens. _exit runs no destructors, so nothing is tidied up, just as
      // after a kill.
      if (left-- == 0) ::_exit(3);
    }
    int rename(const fs::path& a, const fs::path& b) override { return step(), host::FileOps::rename(a, b); }
    int rename_noreplace(const fs::path& a, const fs::path& b) override {
      return step(), host::FileOps::rename_noreplace(a, b);
    }
    int link(const fs::path& a, const fs::path& b) override { return step(), host::FileOps::link(a, b); }
    int unlink(const fs::path& p) override { return step(), host::FileOps::unlink(p); }
    int link_unnamed(int fd, const fs::path& to) override { return step(), host::FileOps::link_unnamed(fd, to); }
  };
  for (const auto& [displaced, engine_sweep_first] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    bool ended = false;
    // One more operation is let through each time until the child finishes by itself. The limit of
    // 32 stops a removal that never ends, and the check after the loop then fails.
    for (int steps = 0; steps < 32 && !ended; ++steps) {
      SCOPED_TRACE(std::string(displaced ? "displaced, " : "") + (engine_sweep_first ? "engine sweep first, " : "") +
                   "stopped after " + std::to_string(steps));
      const fs::path main = root / "main";
      // The previous round's outcome is wiped, so each stop is tested from the same starting
      // state.
      fs::remove_all(main);
      fs::remove(record);
      install("main/keep.pk3", "kept");
      std::optional<fs::path> aside;
      if (displaced) aside = root.write("main/pak0.pk3.replaced-1700000000", "the game's own package");
      const auto item = install("main/pak0.pk3", "ours", aside);
      // The child has its own memory but shares the folder, so the parent sees exactly what the
      // stopped removal left on disk.
      const pid_t child = ::fork();
      if (child == 0) {
        Stopping ops(steps);
        ::_exit(remove_recorded(record, item, ops) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ended = WEXITSTATUS(status) == 0;
      if (!ended) {
        // 3 is the staged stop. A 1 would mean that remove_recorded itself reported an error,
        // which nothing here should cause.
        ASSERT_EQ(WEXITSTATUS(status), 3);
      }

      // The engine's sweep must leave the removal's temporary alone, since
      // finish_interrupted_removals may still need it to settle the package.
      if (engine_sweep_first) platform::engine::sweep_engine_leftovers(root.path());
      finish_interrupted_removals(record);
      platform::engine::sweep_engine_leftovers(root.path());
      const auto items = load(record);
      const bool named =
          std::any_of(items.begin(), items.end(), [&](const InstalledItem& i) { return i.path == item.path; });
      const std::string there = fs::exists(item.path) ? fakes::read_file(item.path) : "";
      if (named) {
        EXPECT_EQ(there, "ours");
      } else {
        // With the item gone, the path may be empty or hold the game's own file, but not the
        // package.
        EXPECT_NE(there, "ours");
      }
      if (displaced) {
        const bool back = there == "the game's own package";
        // The two must differ: the game's file is either back under its name or still aside, never
        // both and never neither.
        EXPECT_NE(back, fs::exists(*aside));
      }
      // keep.pk3 is recorded in every round and must survive, so the count is 2 with the package
      // and 1 without.
      EXPECT_EQ(items.size(), named ? 2u : 1u);
      EXPECT_FALSE(leaves_temporaries(main));
    }
    EXPECT_TRUE(ended);
  }
}

// A removal killed after the record let go of its folder's last item leaves
// its temporary where no item leads: the look at a session's folders takes
// it, and no other sweep ever does.
TEST_F(Removing, ATemporaryNoItemLeadsToGoesWithTheFoldersLookedAt) {
  install("maps/keep.pk3", "kept");
  const fs::path main = root / "main";
  // removal_temporary gives a full path while root.write takes one relative to the root, hence the
  // conversion.
  const fs::path left =
      root.write(removal_temporary(main / "gone.pk3").lexically_relative(root.path()).string(), "ours");
  platform::engine::sweep_engine_leftovers(root.path());
  // The sole item is in maps, so the sweep has no reason to look into main until that folder is
  // passed in below. The result is 0 both times, so it does not count this temporary.
  EXPECT_EQ(finish_interrupted_removals(record), 0u);
  EXPECT_TRUE(fs::exists(left));
  EXPECT_EQ(finish_interrupted_removals(record, host::system_file_ops(), {main}), 0u);
  EXPECT_FALSE(leaves_temporaries(main));
  EXPECT_EQ(load(record).size(), 1u);
}

TEST(InstalledOriginal, NamesItMakes) {
  EXPECT_EQ(aside_path("/g/main/pak0.pk3", 1700000000), fs::path("/g/main/pak0.pk3.replaced-1700000000"));
  EXPECT_EQ(original_path("/g/main/Pak0.pk3.replaced-17"), fs::path("/g/main/Pak0.pk3"));
  // Refused in turn: no digits, no name before the suffix, a letter after the digits, no suffix at
  // all, and 21 digits, more than an unsigned 64-bit number can hold.
  for (const char* other : {"/g/main/pak0.pk3.replaced-", "/g/main/.replaced-1", "/g/main/pak0.pk3.replaced-1a",
                            "/g/main/pak0.pk3", "/g/main/pak0.pk3.replaced-123456789012345678901"})
    EXPECT_FALSE(original_path(other)) << other;
}

// A damaged record reads as empty, and the log says why.
TEST(InstalledRecordLog, ADamagedRecordIsLogged) {
  servers_tests::LogCapture log;
  fakes::TempFolder root;
  EXPECT_TRUE(load(root / "none.json").empty());
  EXPECT_EQ(log.lines().find("install record"), std::string::npos) << "a missing record is no fault";
  // The text breaks off inside an item, so the parser has a position to report, and the log line
  // must carry it.
  const auto record = root.write("installed-content.json", "{\"v\":1,\"items\":[{\"id\":1");
  EXPECT_TRUE(load(record).empty());
  const auto lines = log.lines();
  EXPECT_NE(lines.find("the install record could not be read; it is taken as empty"), std::string::npos) << lines;
  EXPECT_NE(lines.find("WARN"), std::string::npos) << lines;
  EXPECT_NE(lines.find("line 1 column"), std::string::npos) << lines;
}

}  // namespace
}  // namespace app::installed
