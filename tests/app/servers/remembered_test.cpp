/*
 * Checks the store that keeps each game's last master list in one JSON file, and the strict
 * address reader it relies on. Most tests put a file in place, read it with remembered_master_list
 * or read_remembered_file, store a list with remember_master_list and compare the file's exact
 * bytes. A store rewrites the whole file but replaces only one game's list. Content that cannot be
 * understood reads as empty and is moved to a ".bad" name by the next store, not by the read.
 */
#include "app/servers/remembered.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/servers/address.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::servers {
namespace {

using records::ServerEndpoint;
using records::TargetGame;

// Text that cannot be read fails the test but still yields a default endpoint, so the caller can
// go on.
ServerEndpoint endpoint(std::string_view text) {
  auto read = read_socket_address(text);
  EXPECT_TRUE(read) << text;
  return read.value_or(ServerEndpoint{});
}

// Turns endpoints back into text with their query port, so a failed comparison prints readable
// addresses.
std::vector<std::string> texts(const std::vector<ServerEndpoint>& endpoints) {
  std::vector<std::string> out;
  for (const auto& e : endpoints) out.push_back(records::address_with_port(e.address, e.query_port));
  return out;
}

TEST(SocketAddress, ReadsOnlyTheStrictForm) {
  struct Case {
    std::string_view text;
    bool reads;
  };
  const Case cases[] = {
      {"1.2.3.4:12300", true},
      {"0.0.0.0:0", true},
      {"255.255.255.255:65535", true},
      {"1.2.3.4:0012300", true},
      {"1.2.3.4:65536", false},
      {"01.2.3.4:1", false},
      {"1.2.3.256:1", false},
      {"1.2.3:1", false},
      {"1.2.3.4", false},
      {"1.2.3.4:", false},
      {" 1.2.3.4:1", false},
      {"1.2.3.4:1 ", false},
      {"[::1]:1", false},
      {"host.example:1", false},
      {"1.2.3.4:+1", false},
      {"1.2.3.4:99999999999999999999", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_socket_address(c.text).has_value(), c.reads) << c.text;
  // The zeros are lost once the port is a number, so writing it back gives "12300".
  EXPECT_EQ(texts({endpoint("1.2.3.4:0012300")}), std::vector<std::string>{"1.2.3.4:12300"});
}

// Declaration order matters: `file` is built from `temp`, and `store` from `file`. The "data"
// folder is not created here, so the first store has to make it.
class RememberedStore : public ::testing::Test {
 protected:
  fakes::TempFolder temp;
  std::filesystem::path file = temp / "data" / "remembered-servers.json";
  RememberedServers store{file};
};

TEST_F(RememberedStore, WithoutPathNothingIsReadOrWritten) {
  RememberedServers none{std::nullopt};
  const ServerEndpoint list[] = {endpoint("1.2.3.4:1")};
  // Storing without a path counts as success, so a caller needs no special case for it.
  EXPECT_TRUE(remember_master_list(none, TargetGame::Spearhead, list));
  EXPECT_TRUE(remembered_master_list(none, TargetGame::Spearhead).empty());
  // Version 0 is what a read gives when nothing usable was found; stored files carry 1.
  EXPECT_EQ(read_remembered_file(none).v, 0u);
}

TEST_F(RememberedStore, FirstStoreCreatesTheFolderAndACompactFile) {
  EXPECT_TRUE(remembered_master_list(store, TargetGame::AlliedAssault).empty());
  const ServerEndpoint list[] = {endpoint("10.0.0.2:12300"), endpoint("10.0.0.1:12301")};
  ASSERT_TRUE(remember_master_list(store, TargetGame::Spearhead, list));
  EXPECT_EQ(fakes::read_file(file), R"({"v":1,"games":{"spearhead":["10.0.0.2:12300","10.0.0.1:12301"]}})");
  EXPECT_EQ(texts(remembered_master_list(store, TargetGame::Spearhead)),
            (std::vector<std::string>{"10.0.0.2:12300", "10.0.0.1:12301"}));
  EXPECT_TRUE(remembered_master_list(store, TargetGame::Breakthrough).empty());
}

TEST_F(RememberedStore, KeepsOtherGamesAsReadAndRewritesCompactly) {
  temp.write("data/remembered-servers.json",
             "{\n  \"v\": 7,\n  \"extra\": {\"deep\": [1, 2]},\n  \"games\": {\n"
             "    \"allied_assault\": [\"1.1.1.1:1\", \"host.example:2\", \"2.2.2.2:2\"],\n"
             "    \"breakthrough\": [\"3.3.3.3:3\"]\n  }\n}\n");
  // A version other than 1 and an unknown top-level key do not make the file unreadable.
  EXPECT_EQ(read_remembered_file(store).v, 7u);
  EXPECT_EQ(texts(remembered_master_list(store, TargetGame::AlliedAssault)),
            (std::vector<std::string>{"1.1.1.1:1", "2.2.2.2:2"}));

  // Storing an empty list writes [] for that game. The other game's entries are carried over as
  // text, so "host.example:2" survives although reading skips it, while "extra" is dropped and the
  // version becomes 1.
  ASSERT_TRUE(remember_master_list(store, TargetGame::Breakthrough, {}));
  EXPECT_EQ(fakes::read_file(file),
            R"({"v":1,"games":{"allied_assault":["1.1.1.1:1","host.example:2","2.2.2.2:2"],"breakthrough":[]}})");

  const ServerEndpoint list[] = {endpoint("4.4.4.4:4")};
  // Storing the game itself replaces its whole list, and the unreadable entry goes with it.
  ASSERT_TRUE(remember_master_list(store, TargetGame::AlliedAssault, list));
  EXPECT_EQ(fakes::read_file(file), R"({"v":1,"games":{"allied_assault":["4.4.4.4:4"],"breakthrough":[]}})");
  EXPECT_FALSE(std::filesystem::exists(temp / "data" / "remembered-servers.json.bad"));
}

TEST_F(RememberedStore, AFileNotUnderstoodReadsEmptyAndIsMovedAsideBeforeTheNextStore) {
  // Each breaks one rule: a missing, repeated, fractional, negative or too large version
  // (4294967296 is one past the 32-bit unsigned maximum), an unknown game, an entry that is not a
  // string, trailing text, or an incomplete document.
  const std::string_view bad_files[] = {
      R"({"games":{"spearhead":["1.1.1.1:1"]}})",
      R"({"v":1,"games":{"spearhead":["1.1.1.1:1"],"other":[]}})",
      R"({"v":1,"v":1,"games":{}})",
      R"({"v":1.5,"games":{}})",
      R"({"v":-1,"games":{}})",
      R"({"v":4294967296,"games":{}})",
      R"({"v":1,"games":{"spearhead":[1]}})",
      R"({"v":1,"games":{}} x)",
      R"({"v":1,"games":{)",
      "",
  };
  const ServerEndpoint list[] = {endpoint("5.5.5.5:5")};
  const auto aside = temp / "data" / "remembered-servers.json.bad";
  for (const std::string_view bad : bad_files) {
    temp.write("data/remembered-servers.json", bad);
    EXPECT_TRUE(remembered_master_list(store, TargetGame::Spearhead).empty()) << bad;
    EXPECT_EQ(read_remembered_file(store).v, 0u) << bad;
    // Stores a different game from the one in the bad files, so the result also shows that no
    // Spearhead entry was salvaged.
    ASSERT_TRUE(remember_master_list(store, TargetGame::Breakthrough, list)) << bad;
    EXPECT_EQ(fakes::read_file(file), R"({"v":1,"games":{"breakthrough":["5.5.5.5:5"]}})") << bad;
    // Holds this round's content, so each move replaces the ".bad" file left by the round before.
    EXPECT_EQ(fakes::read_file(aside), bad);
  }
}

TEST_F(RememberedStore, AGoodFileIsNotMovedAside) {
  const ServerEndpoint list[] = {endpoint("5.5.5.5:5")};
  ASSERT_TRUE(remember_master_list(store, TargetGame::Spearhead, list));
  // The first store finds no file; this second one finds the good file just written, which must
  // not be moved.
  ASSERT_TRUE(remember_master_list(store, TargetGame::Spearhead, list));
  EXPECT_FALSE(std::filesystem::exists(temp / "data" / "remembered-servers.json.bad"));
}

TEST_F(RememberedStore, FailuresLeaveThePreviousFileWhole) {
  // A bare file name has no parent folder, which is reported as an error of its own.
  RememberedServers bare{std::filesystem::path("remembered-servers.json")};
  const ServerEndpoint list[] = {endpoint("6.6.6.6:6")};
  auto no_folder = remember_master_list(bare, TargetGame::Spearhead, list);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "the remembered list has no directory");

  // A folder standing where the data folder should be.
  temp.write("blocked", "not a folder");
  RememberedServers blocked{temp / "blocked" / "remembered-servers.json"};
  EXPECT_FALSE(remember_master_list(blocked, TargetGame::Spearhead, list));

  // Something other than a file under the name is neither moved nor replaced.
  temp.folder("data/remembered-servers.json");
  EXPECT_FALSE(remember_master_list(store, TargetGame::Spearhead, list));
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_FALSE(std::filesystem::exists(temp / "data" / "remembered-servers.json.bad"));
}

// Run in a child process, so that a regression (a pipe opened blocking, a
// device read whole) hangs or dies there and fails here.
TEST_F(RememberedStore, APipeADeviceOrAHugeFileReadsEmptyAtOnce) {
  temp.folder("data");
  // With no writer on the pipe, an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  // Reading this device never reaches an end, so a reader that goes on until end of file would not
  // stop.
  std::filesystem::create_symlink("/dev/zero", temp / "zero");
  std::ofstream(temp / "huge", std::ios::binary) << "{";
  std::filesystem::resize_file(temp / "huge", std::uintmax_t{4} << 30);  // sparse
  for (const char* name : {"pipe", "zero", "huge"}) {
    RememberedServers odd{temp / name};
    // Both ways of reading are tried in the child; "passed" is the answer when the lambda returns
    // true there.
    const auto ended = fakes::run_bounded_in_child(
        [&] { return remembered_master_list(odd, TargetGame::Spearhead).empty() && read_remembered_file(odd).v == 0; });
    EXPECT_EQ(ended, "passed") << name;
  }
  // A huge file is moved aside like any other unreadable one.
  RememberedServers huge{temp / "huge"};
  const ServerEndpoint list[] = {endpoint("7.7.7.7:7")};
  ASSERT_TRUE(remember_master_list(huge, TargetGame::Spearhead, list));
  EXPECT_EQ(fakes::read_file(temp / "huge"), R"({"v":1,"games":{"spearhead":["7.7.7.7:7"]}})");
  // The full 4 GiB size shows that the old file was kept whole, not cut short.
  EXPECT_EQ(std::filesystem::file_size(temp / "huge.bad"), std::uintmax_t{4} << 30);
}

TEST_F(RememberedStore, AFileThatCannotBeReadIsLoggedWithItsReason) {
  servers_tests::LogCapture log;
  temp.folder("data");
  // A pipe under the store's own name makes the read fail without depending on file permissions,
  // which a privileged user could bypass.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(remembered_master_list(store, TargetGame::Spearhead).empty());
  const std::string lines = log.lines();
  EXPECT_NE(lines.find("the remembered master lists could not be read"), std::string::npos) << lines;
  EXPECT_NE(lines.find("is not a regular file"), std::string::npos) << lines;
}

// Each store reads the file, changes one game and writes everything back. If two could interleave,
// one might write back a copy taken before the other's change and lose it.
TEST_F(RememberedStore, StoresOfTwoGamesAtOnceKeepBoth) {
  constexpr int rounds = 40;
  auto run = [&](TargetGame game, std::string_view address) {
    const ServerEndpoint list[] = {endpoint(address)};
    for (int i = 0; i < rounds; ++i) EXPECT_TRUE(remember_master_list(store, game, list));
  };
  std::thread a(run, TargetGame::AlliedAssault, "7.7.7.7:7");
  std::thread b(run, TargetGame::Spearhead, "8.8.8.8:8");
  a.join();
  b.join();
  // The games stand in a fixed order, so the text is the same whichever thread finishes last.
  EXPECT_EQ(fakes::read_file(file), R"({"v":1,"games":{"allied_assault":["7.7.7.7:7"],"spearhead":["8.8.8.8:8"]}})");
}

}  // namespace
}  // namespace app::servers
