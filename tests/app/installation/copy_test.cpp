/*
 * Tests the storage check and the game copy from the caller's side. The first test calls
 * storage_check in a child process that has given up root. The copy tests go through the
 * dispatcher and compare the JSON answer, then read progress from the events delivered to the main
 * window. Commands and tests share one CopyState, whose permit lets a single copy run at a time.
 */
#include "app/installation/copy.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "records/json/json.hpp"
#include "tests/app/main/dispatch_fixture.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::installation {
namespace {

using app::main::testing::quoted;

std::string progress(std::uint64_t copied_bytes, std::uint64_t copied_files) {
  // The totals fit the one source tree that is copied below: two files of 1536 * 1024 = 1572864
  // bytes, 3145728 together.
  return "{\"copied_bytes\":" + std::to_string(copied_bytes) +
         ",\"total_bytes\":3145728,\"copied_files\":" + std::to_string(copied_files) + ",\"total_files\":2}";
}

// The storage check as a player without rights on a root-owned game folder
// sees it: the folders that refuse, the size and where a copy could go.
TEST(StorageCheck, AProtectedFolderForAnUnprivilegedPlayer) {
  // Handing a folder to another user and switching to that user both need root, so an ordinary run
  // skips the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as an unprivileged user";
  fakes::TempFolder game, home;
  ::chmod(game.path().c_str(), 0755);
  game.write("main/pak0.pk3", std::string(1000, 'p'));
  game.write("mohaa.exe", "MZ");
  ::chmod(home.path().c_str(), 0755);
  // Home now belongs to the id the child will run as and is writable for it. The game folder keeps
  // its root owner and mode 0755, so that id can read it but not write to it.
  ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
  const auto root = std::filesystem::canonical(game.path());
  // The answer names resolved paths, so the expected text is built from the canonical root. The
  // size is 1000 bytes of pk3 plus the 2 bytes of "MZ", 1002 in all.
  const std::string expected = R"({"status":"protected","folders":[)" + quoted(root.string()) + "," +
                               quoted((root / "main").string()) + R"(],"source_bytes":1002,"suggested_destination":)" +
                               quoted((home / "Games" / root.filename().string()).string()) + "}";
  const auto outcome = fakes::run_bounded_in_child(
      [&] {
        // The groups and the gid must change first, because after setuid the process no longer has
        // the right to change them. The drop cannot be undone, which is why it happens in a child.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
        ::unsetenv("USERPROFILE");
        ::setenv("HOME", home.path().c_str(), 1);
        const auto checked = storage_check(game.path().string());
        if (!checked) return false;
        const auto text = records::json::write_compact(*checked);
        return text && *text == expected;
      },
      60);
  EXPECT_EQ(outcome, "passed");
}

class CopyCommands : public app::main::testing::DispatchFixture {
 protected:
  std::shared_ptr<CopyState> state() { return shell_->app().state<CopyState>(); }
  std::string copy(const std::filesystem::path& source, const std::filesystem::path& destination) {
    auto outcome =
        dispatch("copy_game_installation", R"({"sourcePath":)" + quoted(source.string()) + R"(,"destinationPath":)" +
                                               quoted(destination.string()) + "}");
    // A fatal ASSERT does not compile in a function that returns a value, so this one is an
    // EXPECT.
    EXPECT_TRUE(outcome.answered);
    return std::string(outcome.ok ? "resolve " : "reject ") + outcome.json;
  }
  std::vector<std::string> copy_events() {
    shell_->pump();
    std::vector<std::string> payloads;
    for (const auto& delivery : shell_->deliveries()) {
      if (delivery.event == "quillmar://installation-copy" && delivery.window == "main")
        payloads.push_back(delivery.json);
    }
    return payloads;
  }
};

TEST_F(CopyCommands, StorageOfAWritableFolder) {
  fakes::TempFolder game;
  game.folder("main");
  const auto outcome = dispatch("installation_storage", R"({"path":)" + quoted(game.path().string()) + "}");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.json, R"({"status":"writable"})");
}

TEST_F(CopyCommands, CopiesWithProgressOneAtATime) {
  fakes::TempFolder base;
  const auto source = base.folder("MOHAA");
  base.write("MOHAA/main/a.pk3", std::string(1536 * 1024, 'a'));
  base.write("MOHAA/main/b.pk3", std::string(1536 * 1024, 'b'));

  // A cancel sent while nothing runs does not reach the next copy.
  EXPECT_EQ(dispatch("cancel_game_installation_copy", "{}").json, "null");
  const auto answer = copy(source, base / "copy");
  const auto root = std::filesystem::canonical(base / "copy").string();
  EXPECT_EQ(answer, R"(resolve {"outcome":"copied","installation":{"root":)" + quoted(root) +
                        R"(,"products":["allied_assault"],"playable":["allied_assault"],"binaries":[],)"
                        R"("identification":{"method":"data_directories_only"}},"source_bytes":3145728,)"
                        R"("source_files":2})");
  // Paced: the start and the end always, a step between them only when the
  // copy outlasted the interval.
  const auto events = copy_events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_LE(events.size(), 5u);
  EXPECT_EQ(events.front(), progress(0, 0));
  EXPECT_EQ(events.back(), progress(3145728, 2));
  EXPECT_FALSE(state()->running());

  // While a copy holds the permit, another is refused at once.
  {
    // The permit is held until the end of this block. The copy after it gets as far as the
    // destination check, which shows that the permit was given back.
    auto held = state()->try_admit();
    ASSERT_TRUE(held);
    EXPECT_EQ(copy(source, base / "second"), "reject " + quoted("a game-folder copy is already running"));
  }
  // A failed copy frees it again.
  EXPECT_EQ(copy(source, base / "copy"),
            "reject " + quoted("the copy destination already exists: " + (base / "copy").string()));
  // The 28 characters are "resolve " (8) and the outcome field with its brace and comma (20).
  EXPECT_EQ(copy(source, base / "second").substr(0, 28), R"(resolve {"outcome":"copied",)");
}

}  // namespace
}  // namespace app::installation
