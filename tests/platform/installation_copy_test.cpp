/*
 * Copies small game folders on the real file system and checks the result, the error texts, the
 * progress events and what is left behind. A copy measures the source, fills a `.partial` folder
 * that carries a marker file, checks it, and moves it to its destination. The tests reach into
 * that sequence by the event sink, which is called while the copy runs, and by CopySeams, which
 * can replace the clock and the free-space answer and report numbered steps. Work that could
 * block, must change its user or is to be killed runs in a child process.
 */
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "core/install/identify.hpp"
#include "host/regular_file.hpp"
#include "platform/installation_copy/copy.hpp"
#include "platform/installation_copy/destination.hpp"
#include "platform/installation_copy/tree.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/platform/copy_fixture.hpp"

namespace platform::installation_copy {
namespace {

using testing::CopyFixture;
using testing::mib;
using testing::RecordingSink;
using Kind = CopyError::Kind;

// Payloads are compared as text, so the order of the keys and the lack of spaces are part of what
// is tested.
std::string progress(std::uint64_t copied_bytes, std::uint64_t total_bytes, std::uint64_t copied_files,
                     std::uint64_t total_files) {
  return "{\"copied_bytes\":" + std::to_string(copied_bytes) + ",\"total_bytes\":" + std::to_string(total_bytes) +
         ",\"copied_files\":" + std::to_string(copied_files) + ",\"total_files\":" + std::to_string(total_files) + "}";
}

// Success becomes a word of its own, so one comparison covers both outcomes and a failure prints
// the error text.
std::string message_of(const records::Result<InstallationCopied, CopyError>& result) {
  return result ? std::string("copied") : result.error().message();
}

TEST(CopyErrors, Messages) {
  CopyError changed = CopyError::of(Kind::SourceChanged);
  changed.total_files = 3;
  changed.copied_files = 2;
  changed.total_bytes = 30;
  changed.copied_bytes = 20;
  // For this kind `copied_bytes` carries the free space and not a progress: 100 bytes needed, 99
  // available.
  CopyError space = CopyError::at(Kind::NotEnoughSpace, "/g/copy");
  space.total_bytes = 100;
  space.copied_bytes = 99;
  // An error of the installation check is wrapped, and its own message comes through unchanged.
  CopyError install = CopyError::of(Kind::Install);
  install.install = core::install::InstallError{core::install::InstallError::Kind::CopyIncomplete, "/g/x", {}};
  // The last two cases guard the text against odd paths. The one with a NUL byte needs its length
  // of 4 given, or the string would end at the NUL; its message gives the reason in place of the
  // path. Of 100000 characters the message keeps 200 and an ellipsis.
  const std::pair<CopyError, std::string> cases[] = {
      {install, "installation copy is incomplete: /g/x"},
      {CopyError::at(Kind::WriteCheck, "/g"), "could not check whether Quillmar may write to /g"},
      {CopyError::walk(EIO), "could not read the complete game folder"},
      {CopyError::at(Kind::Link, "/g/l"), "the game folder contains a link Quillmar will not follow: /g/l"},
      {CopyError::of(Kind::TooLarge), "the game folder is too large to measure safely"},
      {changed,
       "the original game folder changed while it was being copied (expected 3 files and 30 bytes; copied 2 files "
       "and 20 bytes)"},
      {CopyError::at(Kind::DestinationExists, "/d"), "the copy destination already exists: /d"},
      {CopyError::at(Kind::NoParent, "d"), "the copy destination has no parent folder: d"},
      {CopyError::at(Kind::InexactDestination, "/a/../d"), "the copy destination is not an exact folder path: /a/../d"},
      {CopyError::at(Kind::DestinationInsideSource, "/g/d"),
       "the copy destination must not be inside the original game folder: /g/d"},
      {CopyError::at(Kind::FreeSpaceCheck, "/p"), "could not check free space for /p"},
      {space, "the game needs 100 bytes, but only 99 bytes are available at /g/copy"},
      {CopyError::at(Kind::NoTemporaryFolder, "/p"), "could not create a temporary copy folder under /p"},
      {CopyError::at(Kind::OutsideSource, "/x"), "a copied path was outside the selected game folder: /x"},
      {CopyError::of(Kind::Cancelled), "the game-folder copy was cancelled"},
      {CopyError::io_at("/p/f", EIO), "could not copy the game folder at /p/f"},
      {CopyError::at(Kind::CopyUnidentified, "/p/c"), "the completed copy at /p/c did not pass the game-folder check"},
      {CopyError::of(Kind::CopyMismatch), "the completed copy did not match the original game installation"},
      {CopyError::at(Kind::InexactDestination, std::string("/d\0x", 4), host::unusable_path(std::string("/d\0x", 4))),
       "the copy destination is not an exact folder path: path contains a NUL byte"},
      {CopyError::at(Kind::NoParent, std::string(100000, 'd')),
       "the copy destination has no parent folder: " + std::string(200, 'd') + "\u2026"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(Copy, MakesAnIdenticalInstallationAndLeavesNoTrace) {
  CopyFixture game;
  game.write("main/pak0.pk3", 3000, 'p');
  game.write("mohaa.exe", 100, 'm');
  const auto native = game.write("openmohaa", 10, 'o');
  ::chmod(native.c_str(), 04755);
  const auto readonly = game.write("main/notes.txt", 5, 'n');
  ::chmod(readonly.c_str(), 0444);
  game.base.folder("MOHAA/main/empty");

  std::atomic<bool> cancel{false};
  // The umask of a player who keeps everything private does not strip the
  // program's execute bits.
  const mode_t previous = ::umask(077);
  auto copied = copy_installation(game.source, game.destination(), cancel, {});
  ::umask(previous);
  ASSERT_TRUE(copied) << copied.error().message();

  const auto source = core::install::identify(game.source);
  ASSERT_TRUE(source);
  // The reported root is the resolved path, which differs from the given one if the temporary
  // folder lies behind a link.
  EXPECT_EQ(copied->installation.root, std::filesystem::canonical(game.destination()));
  EXPECT_EQ(copied->installation.products, source->products);
  EXPECT_EQ(copied->installation.binaries.size(), 2u);
  // 3000 + 100 + 10 + 5 bytes in four files; the empty folder is copied but adds to neither count.
  EXPECT_EQ(copied->source_bytes, 3115u);
  EXPECT_EQ(copied->source_files, 4u);
  EXPECT_EQ(fakes::read_file(game.destination() / "main/pak0.pk3"), std::string(3000, 'p'));
  EXPECT_TRUE(std::filesystem::is_directory(game.destination() / "main/empty"));
  // The marker must be gone at the end, since identification refuses a folder that still says it
  // is incomplete.
  EXPECT_FALSE(std::filesystem::exists(game.destination() / std::string(copy_marker_name)));
  EXPECT_TRUE(game.partial_folders().empty());

  struct stat st {};
  ASSERT_EQ(::stat((game.destination() / "openmohaa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // runs, but never as its owner's user or group
  ASSERT_EQ(::stat((game.destination() / "main/notes.txt").c_str(), &st), 0);
  // The read-only mode survives, and so do the read bits for others, which the umask of 077 would
  // have taken away.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// With an interval between every two steps, each step sends its event: a
// small file goes in one step, a larger one in chunks of 1 MiB.
TEST(Copy, EventsFollowTheStepsWhenTheIntervalAllows) {
  {
    CopyFixture game;
    // Each file has 1.5 MiB, more than one chunk but still small enough to go in one step. Both
    // have the same size, so the expected events do not depend on which is copied first.
    game.write("main/a.pk3", 3 * mib / 2, 'a');
    game.write("main/b.pk3", 3 * mib / 2, 'b');
    RecordingSink events;
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(copy_installation(game.source, game.destination(), cancel, events.sink(), testing::every_step()));
    const std::uint64_t total = 3 * mib;
    // A file sends two events, one when its bytes are written and one when it is counted as done;
    // with the starting state that makes five for two files.
    EXPECT_EQ(events.payloads, (std::vector<std::string>{progress(0, total, 0, 2), progress(3 * mib / 2, total, 0, 2),
                                                         progress(3 * mib / 2, total, 1, 2),
                                                         progress(total, total, 1, 2), progress(total, total, 2, 2)}));
  }
  {
    CopyFixture game;
    // Half a MiB over the limit for one step forces chunks, and makes the last chunk a short one.
    const std::uint64_t total = whole_file_bytes + mib / 2;
    game.write("main/pak0.pk3", total, 'p');
    RecordingSink events;
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(copy_installation(game.source, game.destination(), cancel, events.sink(), testing::every_step()));
    std::vector<std::string> expected{progress(0, total, 0, 1)};
    // One event for each full chunk, still with no file done. The short rest and the finished file
    // follow after the loop.
    for (std::uint64_t copied = mib; copied < total; copied += mib) expected.push_back(progress(copied, total, 0, 1));
    expected.push_back(progress(total, total, 0, 1));
    expected.push_back(progress(total, total, 1, 1));
    EXPECT_EQ(events.payloads, expected);
    EXPECT_EQ(fakes::read_file(game.destination() / "main/pak0.pk3"), std::string(total, 'p'));
  }

  // One file alone: an empty one ends at once, one of exactly 1 MiB after
  // its one chunk; the last state goes out however soon it follows.
  const std::pair<std::size_t, std::vector<std::string>> files[] = {
      {0, {progress(0, 0, 1, 1)}},
      {mib, {progress(mib, mib, 0, 1), progress(mib, mib, 1, 1)}},
  };
  std::atomic<bool> cancel{false};
  for (const auto& [size, expected] : files) {
    fakes::TempFolder folder;
    const auto source = folder.write("in", std::string(size, 'z'));
    // No walk comes before this call, so the caller supplies the totals: `size` bytes in one file,
    // with nothing copied yet.
    InstallationCopyProgress state{0, size, 0, 1};
    RecordingSink one;
    ASSERT_TRUE(copy_installation_file(source, folder / "out", cancel, state, one.sink()));
    EXPECT_EQ(one.payloads, expected) << size;
    EXPECT_EQ(fakes::read_file(folder / "out").size(), size);
  }
}

// Events go out at most once per interval, the first state at once and the
// last one always.
TEST(Copy, ProgressEventsArePacedAndTheLastOneAlwaysComes) {
  CopyFixture game;
  constexpr std::uint64_t files = 300;
  // The files are spread over the seven folders f0 to f6, and the number in each name keeps them
  // apart.
  for (std::uint64_t i = 0; i < files; ++i) game.write("main/f" + std::to_string(i % 7) + "/" + std::to_string(i), 10);
  RecordingSink events;
  std::atomic<bool> cancel{false};
  // Read outside the copy, so the time measured is never shorter than what the pacer saw, and the
  // limit below cannot be too tight on a slow machine.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(copy_installation(game.source, game.destination(), cancel, events.sink()));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(events.payloads.empty());
  EXPECT_EQ(events.payloads.front(), progress(0, 10 * files, 0, files));
  EXPECT_EQ(events.payloads.back(), progress(10 * files, 10 * files, files, files));
  // The first, one per interval that passed, and the last.
  const auto intervals = static_cast<std::size_t>(took / std::chrono::milliseconds(100));
  // The division rounds down: a copy of 250 ms has 2 full intervals and may send up to 4 events.
  // There is no lower limit beyond the two states checked above, because a fast copy may send just
  // those.
  EXPECT_LE(events.payloads.size(), intervals + 2);
}

TEST(ProgressPacer, SendsTheFirstThenOnePerIntervalAndTheLast) {
  RecordingSink events;
  // The sink points back to `events`, which therefore has to outlive each use of it.
  const EventSink sink = events.sink();
  auto now = ProgressPacer::Clock::time_point{};
  // The pacer reads this local time, so the test decides when an interval has passed and never
  // sleeps.
  ProgressPacer pacer(sink, [&now] { return now; });
  InstallationCopyProgress state{0, 100, 0, 10};
  pacer.update(state);
  for (int step = 1; step <= 10; ++step) {
    state.copied_bytes += 10;
    state.copied_files += 1;
    now += std::chrono::milliseconds(40);  // an event at 120 ms, 240 ms and 360 ms
    pacer.update(state);
  }
  pacer.finish(state);
  pacer.finish(state);  // nothing new since
  // With 100 ms between events, the steps at 40 and 80 ms are held back and the one at 120 ms goes
  // out with 30 bytes. The next is due from 220 ms on and goes out at 240, the one after at 360.
  // The state of step 10, at 400 ms, is held back until finish() sends it.
  EXPECT_EQ(events.payloads,
            (std::vector<std::string>{progress(0, 100, 0, 10), progress(30, 100, 3, 10), progress(60, 100, 6, 10),
                                      progress(90, 100, 9, 10), progress(100, 100, 10, 10)}));

  // A last state that went out on its own is not sent twice.
  RecordingSink once;
  const EventSink once_sink = once.sink();
  // On this clock each update is due, so the final state has already gone out when finish() is
  // called.
  ProgressPacer stepping(once_sink, testing::stepping_clock());
  InstallationCopyProgress done{5, 5, 1, 1};
  stepping.update(done);
  stepping.finish(done);
  EXPECT_EQ(once.payloads, std::vector<std::string>{progress(5, 5, 1, 1)});
}

TEST(Copy, RefusesBadDestinationsBeforeWritingAnything) {
  CopyFixture game;
  game.write("main/pak0.pk3", 10);
  const auto outside = game.base.folder("elsewhere");
  // By its text a path through this link lies outside the game folder; the refusal shows that
  // links are resolved before the two are compared.
  std::filesystem::create_directory_symlink(game.source, game.base / "into-source");
  const auto root = std::filesystem::canonical(game.source);
  // Some paths break more than one rule, and the message shows which is reported. `not/made/copy`
  // has no parent folder either, but it is named as lying inside the source, which holds even for
  // folders that do not exist yet.
  const struct {
    std::filesystem::path destination;
    std::string message;
  } cases[] = {
      {outside, "the copy destination already exists: " + outside.string()},
      {outside / ".." / "x", "the copy destination is not an exact folder path: " + (outside / ".." / "x").string()},
      {"./MOHAA copy", "the copy destination is not an exact folder path: ./MOHAA copy"},
      {game.source / "copy",
       "the copy destination must not be inside the original game folder: " + (game.source / "copy").string()},
      {game.base / "into-source" / "copy", "the copy destination must not be inside the original game folder: " +
                                               (game.base / "into-source" / "copy").string()},
      {game.source / "not" / "made" / "copy", "the copy destination must not be inside the original game folder: " +
                                                  (game.source / "not" / "made" / "copy").string()},
      {"no-such-folder-anywhere/copy", "the copy destination has no parent folder: no-such-folder-anywhere/copy"},
  };
  std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    RecordingSink events;
    EXPECT_EQ(message_of(copy_installation(game.source, c.destination, cancel, events.sink())), c.message);
    // Even the first state, which goes out at once, must not be sent for a copy that never starts.
    EXPECT_TRUE(events.payloads.empty());
  }
  // The check must not create the parents it looks at.
  EXPECT_FALSE(std::filesystem::exists(game.source / "not"));
  EXPECT_TRUE(game.partial_folders().empty());
  // Called alone, the check accepts a `.` within a path, unlike the one at the front above, and a
  // parent `sub` that does not exist.
  EXPECT_TRUE(check_copy_destination(root, game.base / "sub" / "." / "copy"));
}

TEST(Walk, LinksSpecialFilesAndEmptyFolders) {
  fakes::TempFolder outside;
  outside.write("file", "abc");
  {
    CopyFixture game;
    // The target is an ordinary file that could be read, yet the walk fails and names the link
    // itself, not where it leads.
    std::filesystem::create_symlink(outside / "file", game.source / "main" / "link");
    const auto measured = walk_game_folder(game.source);
    ASSERT_FALSE(measured);
    EXPECT_EQ(measured.error().message(),
              "the game folder contains a link Quillmar will not follow: " + (game.source / "main/link").string());
  }
  {
    CopyFixture game;
    std::filesystem::create_directory_symlink(outside.path(), game.source / "folder-link");
    std::atomic<bool> cancel{false};
    // The same refusal comes through a whole copy, here for a link to a folder, and leaves no
    // temporary folder.
    EXPECT_EQ(message_of(copy_installation(game.source, game.destination(), cancel, {})),
              "the game folder contains a link Quillmar will not follow: " + (game.source / "folder-link").string());
    EXPECT_TRUE(game.partial_folders().empty());
  }
  {
    CopyFixture game;
    // Folders without files are no error; they just add nothing to the totals.
    game.base.folder("MOHAA/main/empty/deeper");
    const auto totals = walk_game_folder(game.source);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->files, 0u);
    EXPECT_EQ(totals->bytes, 0u);
  }
}

// A pipe in the game folder is never opened: opening it would wait for a
// writer for ever, out of reach of the cancel flag.
TEST(Walk, APipeEndsTheCopyWithItsName) {
  CopyFixture game;
  game.write("main/pak0.pk3", 10);
  const auto pipe = game.source / "main" / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const auto measured = walk_game_folder(game.source);
  ASSERT_TRUE(measured);
  // The walk counts the pipe as a file and succeeds, so it is the copying step that has to refuse
  // it.
  EXPECT_EQ(measured->files, 2u);
  // If the pipe were opened after all, the call would block; in a child with a time limit that
  // fails this test and does not stop the whole run.
  const auto outcome = fakes::run_bounded_in_child(
      [&] {
        std::atomic<bool> cancel{false};
        const auto copied = copy_installation(game.source, game.destination(), cancel, {});
        return !copied && copied.error().message() == "could not copy the game folder at " + pipe.string() &&
               game.partial_folders().empty() && !std::filesystem::exists(game.destination());
      },
      60);
  EXPECT_EQ(outcome, "passed");
}

TEST(Copy, TemporaryFolderNames) {
  fakes::TempFolder parent;
  const std::string prefix = ".quillmar-copy-" + std::to_string(::getpid()) + "-";
  // Takes the numbers 0 to 62, so that 63 is the one left to try.
  for (int i = 0; i < 63; ++i) parent.folder(prefix + std::to_string(i) + ".partial");
  const auto last = create_partial_folder(parent.path());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->path, parent / (prefix + "63.partial"));
  // The first call created its folder on disk, so now the numbers 0 to 63 are in use and the
  // search gives up.
  const auto none = create_partial_folder(parent.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "could not create a temporary copy folder under " + parent.path().string());
}

TEST(Copy, FreeSpaceMustHoldTheWholeFolder) {
  CopyFixture game;
  game.write("main/pak0.pk3", 1000);
  std::atomic<bool> cancel{false};
  // Exactly the needed size is enough, one byte less is not. Both rounds use the same destination,
  // so the refused one, which runs first, must leave nothing there.
  for (const std::uint64_t available : {999u, 1000u}) {
    CopySeams seams;
    seams.free_space = [available](const std::filesystem::path&) {
      return records::Result<std::uint64_t, std::error_code>(available);
    };
    const auto copied = copy_installation(game.source, game.destination(), cancel, {}, seams);
    EXPECT_EQ(message_of(copied),
              available == 1000
                  ? "copied"
                  : "the game needs 1000 bytes, but only 999 bytes are available at " + game.destination().string());
  }
}

TEST(Copy, AFileThatGrowsIsNoCopy) {
  CopyFixture game;
  // More than the limit for one step, so the file is read in chunks and can grow between two of
  // them.
  const std::uint64_t size = whole_file_bytes + mib / 2;
  const auto grows = game.write("main/pak0.pk3", size);
  RecordingSink events;
  events.at_event = [&](const std::string& json) {
    // The sink runs between two reads, after the first chunk. The temporary stream closes at the
    // end of the statement, so the added MiB is on disk before the next read.
    if (json == progress(mib, size, 0, 1)) std::ofstream(grows, std::ios::app) << std::string(mib, 'g');
  };
  std::atomic<bool> cancel{false};
  // The copy reads to the end the file has by then and not to the measured size. Counting gives
  // `size + mib` bytes, and this difference from the measured total is what shows the change; the
  // number of files still agrees.
  EXPECT_EQ(
      message_of(copy_installation(game.source, game.destination(), cancel, events.sink(), testing::every_step())),
      "the original game folder changed while it was being copied (expected 1 files and " + std::to_string(size) +
          " bytes; copied 1 files and " + std::to_string(size + mib) + " bytes)");
  EXPECT_TRUE(game.partial_folders().empty());
  EXPECT_FALSE(std::filesystem::exists(game.destination()));
}

TEST(Copy, CancelStopsItUntilTheChecksBegin) {
  CopyFixture game;
  // The first file goes in chunks, so there is a state in the middle of it; the second has 10
  // bytes.
  const std::uint64_t total = whole_file_bytes + mib + 10;
  game.write("main/a.pk3", whole_file_bytes + mib);
  game.write("main/b.pk3", 10);
  std::atomic<bool> cancel{false};

  // Mid-file: no read after the chunk that saw the flag; nothing stays.
  RecordingSink mid;
  mid.at_event = [&](const std::string& json) {
    // 1048576 is one MiB, the first chunk of a.pk3. The comma in the pattern keeps a longer number
    // with the same start from matching. This needs a.pk3 to be copied first: after the 10 bytes
    // of b.pk3 that sum would not occur.
    if (json.find("\"copied_bytes\":1048576,") != std::string::npos) cancel = true;
  };
  EXPECT_EQ(message_of(copy_installation(game.source, game.destination(), cancel, mid.sink(), testing::every_step())),
            "the game-folder copy was cancelled");
  // The event that set the flag is the last one, so no further chunk was copied.
  EXPECT_EQ(mid.payloads.back(), progress(mib, total, 0, 2));
  EXPECT_TRUE(game.partial_folders().empty());
  EXPECT_FALSE(std::filesystem::exists(game.destination()));

  // After the last file, before the checks.
  cancel = false;
  RecordingSink last;
  last.at_event = [&](const std::string& json) {
    if (json == progress(total, total, 2, 2)) cancel = true;
  };
  // No stepping clock is needed here: the last state is sent however soon it follows. The flag
  // still counts although the bytes are already complete.
  EXPECT_EQ(message_of(copy_installation(game.source, game.destination(), cancel, last.sink())),
            "the game-folder copy was cancelled");
  EXPECT_TRUE(game.partial_folders().empty());

  // From the checks on, the copy runs to its end.
  for (int step = 14; step <= 20; ++step) {
    // The round before left the flag set.
    cancel = false;
    CopySeams seams;
    seams.reached = [&, step](int reached) {
      if (reached == step) cancel = true;
    };
    // Each round succeeds and leaves its copy behind, and an existing destination would be
    // refused, so each gets a name of its own.
    const auto destination = game.destination("copy " + std::to_string(step));
    EXPECT_EQ(message_of(copy_installation(game.source, destination, cancel, {}, seams)), "copied") << step;
  }
}

TEST(Copy, MarkerAtEachStage) {
  CopyFixture game;
  game.write("main/pak0.pk3", 10);
  // Takes the folder as an argument, because the marker is first in the temporary folder and later
  // at the destination.
  const auto marker_of = [](const std::filesystem::path& folder) {
    return fakes::read_file(folder / std::string(copy_marker_name));
  };
  std::vector<std::string> while_copying;
  RecordingSink events;
  events.at_event = [&](const std::string&) {
    // While the copy runs there is one temporary folder in the base; at() throws if it is missing,
    // where an index would read past the end.
    while_copying.push_back(marker_of(game.base / game.partial_folders().at(0)));
  };
  std::string before_move, after_move;
  CopySeams seams = testing::every_step();
  // Step 17 is reached when the checked copy still has its temporary name, and step 18 when it has
  // been moved but its marker is not yet removed.
  seams.reached = [&](int step) {
    if (step == 17) before_move = marker_of(game.base / game.partial_folders().at(0));
    if (step == 18) after_move = marker_of(game.destination());
  };
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(copy_installation(game.source, game.destination(), cancel, events.sink(), seams));
  // The three events of one small file: the start, its bytes, and the file done.
  EXPECT_EQ(while_copying, std::vector<std::string>(3, "copy in progress\n"));
  EXPECT_EQ(while_copying.front().size(), 17u);
  EXPECT_EQ(before_move, "validated; moving into place\n");
  EXPECT_EQ(before_move.size(), 29u);
  EXPECT_EQ(after_move, before_move);  // it moved with the folder
}

// The guard marks a folder it cannot remove whole, so identification keeps
// refusing what is left.
TEST(Copy, AFolderThatCannotGoKeepsTheIncompleteMarker) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to an unprivileged user";
  fakes::TempFolder base;
  ::chmod(base.path().c_str(), 0755);
  const auto held = base.folder("held");
  base.folder("held/main");
  base.write("held/main/pak0.pk3", "p");
  // The child will own both folders, but `main` is then set to mode 0555. It may write the marker
  // into `held`, yet cannot delete the file in `main`, so the removal has to fail part way.
  for (const auto& folder : {held, held / "main"}) ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ::chmod((held / "main").c_str(), 0555);
  const auto outcome = fakes::run_bounded_in_child(
      [&] {
        // Root is given up because mode bits do not hold root back: the guard would simply remove
        // the whole folder.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
        { PartialCopyGuard guard(held); }
        // The guard has gone out of scope by now, and its destructor has tried the removal and
        // left the marker.
        return true;
      },
      60);
  ASSERT_EQ(outcome, "passed");
  const auto marker = fakes::read_file(held / std::string(copy_marker_name));
  EXPECT_EQ(marker, "incomplete\n");
  EXPECT_EQ(marker.size(), 11u);
  // Back in the parent, still as root, which can read what the child left.
  const auto identified = core::install::identify(held);
  ASSERT_FALSE(identified);
  EXPECT_EQ(identified.error().message(), "installation copy is incomplete: " + held.string());
}

TEST(Copy, KilledMidFileLeavesAFolderIdentificationRefuses) {
  CopyFixture game;
  game.write("main/pak0.pk3", whole_file_bytes + mib);
  // A plain fork, because the parent has to see by which signal the child ended.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    std::atomic<bool> cancel{false};
    RecordingSink events;
    events.at_event = [](const std::string& json) {
      // SIGKILL cannot be caught and runs no destructors, so the guard gets no chance to clean up
      // or to change the marker. What remains is what the copy had on disk at that moment.
      if (json.find("\"copied_bytes\":1048576,") != std::string::npos) ::kill(::getpid(), SIGKILL);
    };
    (void)copy_installation(game.source, game.destination(), cancel, events.sink(), testing::every_step());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Shows that the child died in the middle of the copy. Had the event never come, it would have
  // left by _exit(), or by the alarm with another signal.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const auto left = game.partial_folders();
  ASSERT_EQ(left.size(), 1u);
  const auto identified = core::install::identify(game.base / left[0]);
  ASSERT_FALSE(identified);
  // The marker is written before the data, so a copy cut off at any chunk is already marked.
  EXPECT_EQ(identified.error().message(), "installation copy is incomplete: " + (game.base / left[0]).string());
}

TEST(Tree, RemovalNeverFollowsALink) {
  fakes::TempFolder outside;
  outside.write("keep/file", "keep");
  fakes::TempFolder inside;
  inside.write("a/b/c", "x");
  // The link sits inside the folder to be removed and leads to one outside it. It has to go as a
  // link; stepping into it would delete `keep/file`.
  std::filesystem::create_directory_symlink(outside / "keep", inside / "a" / "link");
  EXPECT_TRUE(remove_tree(inside / "a"));
  EXPECT_FALSE(std::filesystem::exists(inside / "a"));
  EXPECT_EQ(fakes::read_file(outside / "keep/file"), "keep");
}

TEST(Snapshots, CompareWhatTheCopyMustKeep) {
  using records::IdentificationMethod;
  using records::Product;
  records::Installation source{"/games/MOHAA",
                               {Product::AlliedAssault, Product::Spearhead},
                               {Product::AlliedAssault, Product::Spearhead},
                               {{"/games/MOHAA/mohaa.exe", std::string(64, 'a'), "1.11"}},
                               {IdentificationMethod::KnownBinaryHashes}};
  // The copy differs in its root and in the start of its program path. Paths are compared from the
  // root on, so `mohaa.exe` in both is a match.
  auto copy = source;
  copy.root = "/home/p/Games/MOHAA";
  copy.binaries[0].path = "/home/p/Games/MOHAA/mohaa.exe";
  EXPECT_TRUE(snapshots_match(source, copy));

  // Each entry changes one thing that must count: the order of the products, what is playable, how
  // it was identified, and the name, hash, version and number of the programs. A name that differs
  // just in case is a difference too.
  const std::function<void(records::Installation&)> changes[] = {
      [](auto& c) { std::swap(c.products[0], c.products[1]); },
      [](auto& c) { c.playable.pop_back(); },
      [](auto& c) { c.identification.method = IdentificationMethod::RecognizedBinaryUnknownHashes; },
      [](auto& c) { c.binaries[0].path = "/home/p/Games/MOHAA/MOHAA.exe"; },
      [](auto& c) { c.binaries[0].sha256 = std::string(64, 'b'); },
      [](auto& c) { c.binaries[0].known_version.reset(); },
      [](auto& c) { c.binaries.push_back(c.binaries[0]); },
  };
  for (const auto& change : changes) {
    // Each change starts from a fresh matching copy, so a mismatch can come from that change
    // alone.
    auto differing = copy;
    change(differing);
    const auto matched = snapshots_match(source, differing);
    ASSERT_FALSE(matched);
    EXPECT_EQ(matched.error().kind, Kind::CopyMismatch);
  }
}

}  // namespace
}  // namespace platform::installation_copy
