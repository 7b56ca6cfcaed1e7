// A game folder running Reborn whose engine state file is damaged in each
// way a disk fault, a sync tool or a newer Quillmar leaves it, against the
// overview, both switches and the Reborn install: each answers, says what
// it did about the file, and leaves the folder working.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/engines/overview.hpp"
#include "app/engines/reborn/install.hpp"
#include "core/platform/package/package.hpp"
#include "platform/engine/state_file.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace app::engines {
namespace {

namespace fs = std::filesystem;
namespace rb = core::platform::reborn;
using records::EngineChoice;

// A process list the test fills by hand. Empty, it lets a switch go ahead; the name of a game
// program in it makes the switch refuse.
class Processes final : public host::ProcessList {
 public:
  std::vector<std::string> names;
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override { return names; }
};

std::string sha256_of(std::string_view text) {
  return core::platform::package::sha256_hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// These two texts stand for the two programs, so the content of MOHAA.exe tells which engine is in
// place.
constexpr std::string_view retail = "retail base game";
constexpr std::string_view reborn_main = "Reborn's base game program";

// One way the state file is damaged: how it is made from the good file's
// text, whether the commands set it aside (the rest read as they are), the
// problem they name, and how the set-aside thing is recognised.
struct Damage {
  const char* name;
  // Receives the good text because some kinds of damage, such as the cut one, are derived from it.
  std::function<void(const fs::path& state, const std::string& good)> make;
  bool set_aside;
  std::string problem;  // "<state>" stands for the state file's path
  // Left empty for damage that is read as it is, since expect_said returns before it would be
  // called.
  std::function<bool(const fs::path& aside, const std::string& good)> is_it;
};

// Whatever stands at the path is removed first. Opening a pipe there would wait for a reader, and
// opening a link would write to its target.
void write(const fs::path& path, std::string_view text) {
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool holds(const fs::path& path, std::string_view text) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a file with the right text does not pass.
  // The kind is checked before reading, which keeps the read away from a pipe or an endless
  // device.
  return fs::is_regular_file(fs::symlink_status(path, ec)) && fakes::read_file(path) == text;
}

// Half of the text leaves the JSON object unclosed.
std::string cut(const std::string& good) { return good.substr(0, good.size() / 2); }
// The 11 is the length of "format": 1 with its quotes and space. The good file must contain
// exactly that spelling, or replace throws for a position out of range.
std::string format_2(std::string good) { return good.replace(good.find("\"format\": 1"), 11, "\"format\": 2"); }
// Trailing spaces are valid in JSON, so this text is rejected for its size alone.
std::string large(const std::string& good) { return good + std::string(5 * 1024 * 1024, ' '); }
// Parses as format 1, but its selected engine is not the installed one and its digest matches no
// file in the folder.
constexpr std::string_view wrong =
    R"({"format": 1, "selected": "openmohaa", "original": {"MOHAA.exe": {"sha256": "00"}}})";
constexpr std::string_view garbage = "\x01\xff garbage {{";

// Each row pairs a way to damage the file with the proof that the very same thing was moved aside.
// For the text cases both come from one function of the good text, so the set-aside file must
// match the damaged one byte for byte.
std::vector<Damage> damages() {
  const std::string malformed = "engine state is malformed";
  const std::string not_regular = "filesystem operation failed at <state>: not a regular file";
  auto text = [](const std::function<std::string(const std::string&)>& of) {
    // Captures the function by value, because the returned lambda outlives the parameter it was
    // made from.
    return [of](const fs::path& state, const std::string& good) { write(state, of(good)); };
  };
  auto same_text = [](const std::function<std::string(const std::string&)>& of) {
    return [of](const fs::path& aside, const std::string& good) { return holds(aside, of(good)); };
  };
  return {
      {"missing", [](const fs::path& state, const std::string&) { fs::remove(state); }, false, "", {}},
      {"well-formed but wrong", text([](const std::string&) { return std::string(wrong); }), false, "", {}},
      {"cut", text(cut), true, malformed, same_text(cut)},
      {"empty", text([](const std::string&) { return std::string(); }), true, malformed,
       same_text([](const std::string&) { return std::string(); })},
      {"garbage", text([](const std::string&) { return std::string(garbage); }), true, malformed,
       same_text([](const std::string&) { return std::string(garbage); })},
      {"an array", text([](const std::string&) { return std::string("[]"); }), true, malformed,
       same_text([](const std::string&) { return std::string("[]"); })},
      {"format 2", text(format_2), true, "unsupported engine state format 2", same_text(format_2)},
      {"5 MiB", text(large), true, malformed, same_text(large)},
      {"a folder",
       [](const fs::path& state, const std::string&) {
         // The file has to go first, since write then creates a folder under its name to hold the
         // inner file.
         fs::remove(state);
         write(state / "inside", "x");
       },
       true, not_regular, [](const fs::path& aside, const std::string&) { return holds(aside / "inside", "x"); }},
      {"a pipe",
       [](const fs::path& state, const std::string&) {
         fs::remove(state);
         // mkfifo fails when the name already exists, hence the removal before it.
         ASSERT_EQ(::mkfifo(state.c_str(), 0644), 0);
       },
       true, not_regular,
       [](const fs::path& aside, const std::string&) {
         std::error_code ec;
         // Looks only at the kind of file. Opening the pipe to read it would wait for a writer.
         return fs::is_fifo(fs::symlink_status(aside, ec));
       }},
      {"a link to /dev/zero",
       [](const fs::path& state, const std::string&) {
         fs::remove(state);
         // The device never ends, so a command that followed the link and read to the end would
         // not return.
         fs::create_symlink("/dev/zero", state);
       },
       true, not_regular,
       [](const fs::path& aside, const std::string&) {
         std::error_code ec;
         // The link itself must have been moved, still with its target, and not a copy of what it
         // points to.
         return fs::is_symlink(fs::symlink_status(aside, ec)) && fs::read_symlink(aside, ec) == "/dev/zero";
       }},
  };
}

// A folder of the base game, Reborn installed through the command from a
// loopback raw-file host.
struct DamagedStateFile : ::testing::Test {
  // The order of the members matters: the profile uses the temporary folder, the host serves the
  // package, the pins need the host's address and the package's digest, and the context refers to
  // the profile and the packages.
  fakes::TempFolder temp;
  host::HostProfile profile = host::linux_profile({"x86_64", {}, temp / "wine"});
  Processes processes;
  asio::thread_pool pool{2};
  EngineInstallGate gate;
  std::atomic<bool> cancel{false};
  std::vector<std::uint8_t> package = fakes::zip_bytes({{"mohreborn_aa/MOHAA.exe", std::string(reborn_main)}});
  fakes::ContentFake host{[this](const fakes::ContentFake::Request&) {
    return fakes::ContentFake::Reply::text(std::string(package.begin(), package.end()));
  }};
  rb::RebornPackages packages = [this] {
    rb::RebornPins pins;
    pins.raw_host = host.base_address();
    pins.source_commit = std::string(40, 'c');
    // Every archive first gets a size and digest that do not fit the served package. Only the
    // first is then pinned to the real bytes, so it is the one that can pass the check.
    for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
    pins.archives[0] = {package.size(), core::platform::package::sha256_hex(package)};
    // Only the first digest belongs to a program the tests install. It is what lets the program in
    // the folder be recognised as Reborn.
    pins.program_digests = {sha256_of(reborn_main), std::string(64, 'e'), std::string(64, 'd')};
    return rb::RebornPackages(std::move(pins));
  }();
  session::SessionContext context{profile, packages};

  // Runs the real install command to its end on an io_context of its own, with the blocking steps
  // on the shared pool.
  records::Result<records::RebornInstallResult, reborn::RebornInstallFailure> install(const fs::path& game) {
    reborn::RebornServices services;
    services.blocking = pool.get_executor();
    services.profile = &profile;
    services.processes = &processes;
    services.packages = &packages;
    asio::io_context io;
    auto future = asio::co_spawn(io, reborn::install_reborn(services, game.string(), gate, cancel), asio::use_future);
    io.run();
    return future.get();
  }

  // Starts from the retail program and installs over it, so the folder ends up with Reborn in
  // place, the retail program stashed and a good state file written.
  fs::path reborn_folder(const std::string& name) {
    const fs::path game = temp.folder(name);
    temp.folder(name + "/main");
    temp.write(name + "/MOHAA.exe", retail);
    auto installed = install(game);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in functions
    // returning void.
    EXPECT_TRUE(installed) << installed.error().second;
    return game;
  }

  records::Result<EngineOverview, std::string> select(const fs::path& game, EngineChoice engine) {
    return select_engine(game, engine, context, processes, false);
  }
};

fs::path state_of(const fs::path& game) { return game / ".quillmar-engines/state.json"; }

// What the answer said about the file, and the set-aside file itself.
void expect_said(const Damage& damage, const fs::path& game, const std::string& good,
                 const std::optional<records::DamagedState>& said) {
  if (!damage.set_aside) {
    // Damage that is read as it is must pass without remark: no report in the answer and no
    // set-aside file in the folder.
    EXPECT_FALSE(said);
    EXPECT_FALSE(fs::exists(game / ".quillmar-engines/state.json.bad"));
    return;
  }
  ASSERT_TRUE(said);
  std::string problem = damage.problem;
  // The 7 is the length of <state>. The real path is known only once the folder exists, so it is
  // filled in here.
  if (const auto at = problem.find("<state>"); at != std::string::npos) problem.replace(at, 7, state_of(game).string());
  const fs::path aside = game / ".quillmar-engines/state.json.bad";
  EXPECT_EQ(said->path, state_of(game).string());
  EXPECT_EQ(said->problem, problem);
  EXPECT_EQ(said->set_aside, aside.string());
  // A report carries either the new place or the reason why the move failed. Here the move
  // succeeded.
  EXPECT_EQ(said->failure, std::nullopt);
  EXPECT_TRUE(damage.is_it(aside, good));
}

// The state file as it is after: a record of format 1 with this selection
// and, where it was rebuilt or written by an install, Reborn's receipt; the
// stashed original's digest where it was rebuilt.
void expect_record(const fs::path& game, std::optional<EngineChoice> selected, bool receipt = true,
                   bool original = true) {
  auto state = platform::engine::read_engine_state(game);
  // Two checks in one: the read must succeed, and it must find a record, since a missing file is
  // also a valid answer.
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->format, 1);
  EXPECT_EQ((*state)->selected, selected);
  // A missing or wrong file that was read as it is need not bring the receipt back after a switch,
  // so only the format and the selection are checked there.
  if (!receipt) return;
  ASSERT_TRUE((*state)->reborn);
  EXPECT_EQ((*state)->reborn->filename, "mohreborn_aa.zip");
  EXPECT_EQ((*state)->reborn->files.at("MOHAA.exe").sha256, sha256_of(reborn_main));
  if (!original) return;
  ASSERT_EQ((*state)->original.count("MOHAA.exe"), 1u);
  // The digest is that of the retail program even while Reborn is in place, so it must come from
  // the stash and not from the current MOHAA.exe.
  EXPECT_EQ((*state)->original.at("MOHAA.exe").sha256, sha256_of(retail));
}

// Each of the four commands gets a folder of its own for every damage, because a command may mend
// or move the state file and would leave the next one nothing to face. The counter n keeps the
// folder names apart.
TEST_F(DamagedStateFile, EachDamageAgainstTheOverviewTheSwitchesAndTheInstall) {
  int n = 0;
  for (const auto& damage : damages()) {
    SCOPED_TRACE(damage.name);
    const bool read_as_is = !damage.set_aside;
    {
      SCOPED_TRACE("engine_overview");
      const fs::path game = reborn_folder("overview-" + std::to_string(++n));
      // Read before the damage is done, because it is both the source of the derived texts and the
      // measure for the set-aside file.
      const std::string good = fakes::read_file(state_of(game));
      damage.make(state_of(game), good);
      auto overview = engine_overview(game, std::nullopt, context);
      ASSERT_TRUE(overview) << overview.error();
      expect_said(damage, game, good, overview->damaged_state);
      // Comparing with a std::string compares the characters; two plain pointers would compare
      // addresses.
      if (damage.name == std::string("well-formed but wrong")) {
        EXPECT_EQ(overview->selection_error,
                  "saved engine Openmohaa is no longer available; choose another engine explicitly");
      } else {
        // This includes the missing file: with no selection recorded, the program in the folder
        // decides.
        EXPECT_EQ(overview->resolved, EngineChoice::Reborn);
      }
      // Holds for every damage, so recognising Reborn's program does not depend on the state file
      // being readable.
      EXPECT_TRUE(overview->inventory.reborn_current);
      // The overview may repair the record, but it leaves the program as it found it.
      EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
      if (damage.set_aside) {
        expect_record(game, EngineChoice::Reborn);  // rebuilt from the stashes
        EXPECT_EQ(overview->inventory.selected, EngineChoice::Reborn);
      } else if (fs::exists(state_of(game))) {
        EXPECT_EQ(fakes::read_file(state_of(game)), wrong);  // read as it is, left as it is
      }
    }
    {
      SCOPED_TRACE("select_engine original");
      const fs::path game = reborn_folder("original-" + std::to_string(++n));
      const std::string good = fakes::read_file(state_of(game));
      damage.make(state_of(game), good);
      auto overview = select(game, EngineChoice::Original);
      ASSERT_TRUE(overview) << overview.error();
      expect_said(damage, game, good, overview->damaged_state);
      // The retail program comes back from the stash even though the record that described it was
      // damaged.
      EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), retail);
      EXPECT_EQ(overview->resolved, EngineChoice::Original);
      // The receipt is asked for only where the record was rebuilt, which is where the file had
      // been set aside.
      expect_record(game, EngineChoice::Original, !read_as_is);
    }
    {
      SCOPED_TRACE("select_engine reborn");
      const fs::path game = reborn_folder("reborn-" + std::to_string(++n));
      // Switching to the original first makes the later switch to Reborn a real change of program.
      // The good text then also records Original as selected, so the final selection cannot be a
      // leftover.
      ASSERT_TRUE(select(game, EngineChoice::Original));
      const std::string good = fakes::read_file(state_of(game));
      damage.make(state_of(game), good);
      auto overview = select(game, EngineChoice::Reborn);
      ASSERT_TRUE(overview) << overview.error();
      expect_said(damage, game, good, overview->damaged_state);
      EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
      EXPECT_EQ(overview->resolved, EngineChoice::Reborn);
      expect_record(game, EngineChoice::Reborn, !read_as_is);
    }
    {
      SCOPED_TRACE("install_reborn");
      const fs::path game = reborn_folder("install-" + std::to_string(++n));
      // As above, the retail program is in place before the damage, so finding Reborn's program
      // afterwards proves that the install put it there.
      ASSERT_TRUE(select(game, EngineChoice::Original));
      const std::string good = fakes::read_file(state_of(game));
      damage.make(state_of(game), good);
      auto result = install(game);
      ASSERT_TRUE(result) << result.error().second;
      expect_said(damage, game, good, result->damaged_state);
      EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
      EXPECT_TRUE(result->inventory.reborn_current);
      // The install writes its own receipt whatever the damage was. The digest of the original is
      // expected only where the record was rebuilt.
      expect_record(game, EngineChoice::Reborn, true, !read_as_is);
    }
  }
}

// A switch that is refused leaves the damaged file where it was; where it
// cannot be set aside the overview says so and leaves the folder alone.
TEST_F(DamagedStateFile, NothingChangesWhereTheAnswerIsAFailure) {
  const fs::path game = reborn_folder("game");
  write(state_of(game), garbage);
  // A running game program is the reason for the refusal. It must be noticed before the damaged
  // file is touched, which the checks below confirm: same file, same program and nothing set
  // aside.
  processes.names = {"MOHAA.exe"};
  auto refused = select(game, EngineChoice::Original);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), R"(close these game programs before changing engines: ["MOHAA.exe"])");
  EXPECT_TRUE(holds(state_of(game), garbage));
  EXPECT_EQ(fakes::read_file(game / "MOHAA.exe"), reborn_main);
  EXPECT_FALSE(fs::exists(game / ".quillmar-engines/state.json.bad"));

  // Every name it could go under is taken.
  for (int n = 1; n <= 9; ++n)
    write(game / (".quillmar-engines/state.json.bad" + (n == 1 ? std::string() : "-" + std::to_string(n))), "old");
  // The names now taken are state.json.bad and state.json.bad-2 to state.json.bad-9. The process
  // list still names MOHAA.exe, which does not matter here because the overview is not given that
  // list.
  auto overview = engine_overview(game, std::nullopt, context);
  // Failing to move the file does not fail the overview; it still answers and reports the trouble
  // in damaged_state.
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_TRUE(overview->damaged_state);
  EXPECT_EQ(overview->damaged_state->problem, "engine state is malformed");
  // No new place is named, and failure gives the reason instead. Its text names the state file,
  // not the names that were taken.
  EXPECT_EQ(overview->damaged_state->set_aside, std::nullopt);
  EXPECT_EQ(overview->damaged_state->failure,
            "filesystem operation failed at " + state_of(game).string() + ": File exists");
  EXPECT_TRUE(holds(state_of(game), garbage));
  // The last name tried keeps its old content, so an earlier set-aside file is not overwritten to
  // make room.
  EXPECT_TRUE(holds(game / ".quillmar-engines/state.json.bad-9", "old"));
}

}  // namespace
}  // namespace app::engines
