// The second-start guard between real processes of a small probe program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "shell/single_instance.hpp"
#include "tests/shell/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using shell_tests::ChildProcess;

// Starts copies of a probe program on one guard folder and reads the word each prints: the copy
// that holds the folder says primary, a later one says forwarded and ends, and the primary then
// prints a line about that start. The process tests wait for the first copy's line before they
// start others, which settles who is primary. The last two tests call the guard and the message
// coding directly, with no child process.
class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/quillmar-guard-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    // Only the name is set here. The first test checks the mode of the folder the probe made, and
    // the owner test's own mkdir would fail if it already existed.
    folder_ = root_ + "/org.quillmar.launcher";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::unique_ptr<ChildProcess> start(int hold_ms, std::vector<std::string> args = {}, const std::string& cwd = {}) {
    std::vector<std::string> argv{QUILLMAR_GUARD_PROBE, folder_, std::to_string(hold_ms)};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, cwd);
  }

  std::string root_;
  std::string folder_;
};

TEST_F(GuardTest, SecondCopyHandsOverArgumentsAndWorkingFolder) {
  auto first = start(20000);
  ASSERT_EQ(first->line(60s), "primary");
  struct stat info {};
  ASSERT_EQ(stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto second = start(0, {"--background", "two words", ""}, root_);
  EXPECT_EQ(second->line(60s), "forwarded");
  EXPECT_EQ(second->wait(60s), 0);
  // A bar precedes each argument, so the trailing bar is the empty third one; the start without
  // arguments below gives just "second /".
  EXPECT_EQ(first->line(60s), "second " + root_ + "|--background|two words|");

  auto third = start(0, {}, "/");
  EXPECT_EQ(third->wait(60s), 0);
  EXPECT_EQ(first->line(60s), "second /");
}

TEST_F(GuardTest, CopiesStartedWhileTheFirstDiesEndWithOnePrimary) {
  auto first = start(20000);
  ASSERT_EQ(first->line(60s), "primary");
  // The copies hold on long enough that a copy which became the running one
  // is still running when every other copy (and the last one) has decided,
  // however slowly this machine starts them.
  std::vector<std::unique_ptr<ChildProcess>> copies;
  for (int i = 0; i < 3; ++i) copies.push_back(start(120000, {"copy"}));
  // SIGKILL cannot be caught, so the first copy ends without any cleanup of its own.
  kill(first->pid(), SIGKILL);
  int primaries = 0;
  std::vector<bool> primary(copies.size(), false);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    auto said = copies[i]->line(60s);
    ASSERT_TRUE(said);
    EXPECT_TRUE(*said == "primary" || *said == "forwarded") << *said;
    primary[i] = *said == "primary";
    if (primary[i]) primaries++;
  }
  // Zero is valid too: all three copies may have handed over before the first one died.
  EXPECT_LE(primaries, 1);
  // One more copy finds exactly one running copy, or becomes it.
  auto last = start(0, {"last"});
  auto said = last->line(60s);
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, primaries == 1 ? "forwarded" : "primary");
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // Without the kill, a primary's hold of 120 s would outlast the 60 s wait. Its status is not
    // checked, because a signal ended it.
    if (primary[i]) kill(copies[i]->pid(), SIGKILL);
    const auto status = copies[i]->wait(60s);
    if (!primary[i]) {
      EXPECT_EQ(status, 0);
    }
  }
}

TEST_F(GuardTest, RefusesAFolderOfAnotherUser) {
  // Root passes every permission check, so only the owner check can refuse.
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  if (chown(folder_.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot change the owner here";
  auto outcome = shell::InstanceGuard::acquire(folder_, {}, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), shell::GuardError::FolderNotPrivate);
}

TEST(SecondStartWire, RoundTripsAndRejectsMalformedMessages) {
  // The explicit length 2 keeps the zero byte, at which a plain literal would end.
  shell::SecondStart start{{"a", "", std::string("\0b", 2)}, "/home/p"};
  auto bytes = shell::encode_second_start(start);
  auto back = shell::decode_second_start(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->working_folder, "/home/p");
  EXPECT_FALSE(shell::decode_second_start(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(shell::decode_second_start(bytes + "x"));
  EXPECT_FALSE(shell::decode_second_start("QMI0" + bytes.substr(4)));
  std::string huge_count = "QMI1";
  // Least significant byte first, these four bytes are 2147483647, and no data follows them.
  huge_count += std::string("\xff\xff\xff\x7f", 4);
  EXPECT_FALSE(shell::decode_second_start(huge_count));
}

}  // namespace
