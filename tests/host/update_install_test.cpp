// The install step: a copy of a small program in a temporary folder is
// replaced and started again once the old process has ended; a failure
// leaves it byte for byte, with no temporary file beside it; a folder that
// is not ours is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "host/update/install.hpp"
#include "tests/fakes/minisign_fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace update = host::update;
namespace fs = std::filesystem;

// What the new program does when it starts: records its arguments, one a
// line, and whether the old process was still running ("Z" once it has
// ended but not been waited for, "gone" once it has been).
constexpr const char* new_program =
    "#!/bin/sh\n"
    "state=$(awk '{print $3}' /proc/$QUILLMAR_PROBE_OLD_PID/stat 2>/dev/null)\n"
    "printf '%s\\n' \"restarted with $# arguments, old process ${state:-gone}\" \"$@\" > \"$QUILLMAR_PROBE_MARK.tmp\"\n"
    "mv \"$QUILLMAR_PROBE_MARK.tmp\" \"$QUILLMAR_PROBE_MARK\"\n";

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Waits, at most a generous bound, for the file to appear.
bool appears(const fs::path& file) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(UpdateInstall, ReplacesTheProgramAndStartsItAfterTheOldProcessEnded) {
  fakes::TempFolder temp;
  const fs::path folder = temp.folder("app");
  const fs::path program = folder / "quillmar";
  fs::copy_file(QUILLMAR_UPDATE_PROBE, program);
  const fs::path package = temp.write("package", new_program);
  const fs::path mark = temp / "mark";

  const auto run =
      fakes::run_command("QUILLMAR_PROBE_MARK=" + fakes::shell_quote(mark.string()) + " " +
                         fakes::shell_quote(program.string()) + " " + fakes::shell_quote(package.string()));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "installed\n");
  ASSERT_TRUE(appears(mark)) << "the new program did not start";
  const std::string seen = fakes::read_file(mark);
  // The new program gets the arguments the old one was started with.
  const std::string arguments = package.string() + "\n";
  EXPECT_TRUE(seen == "restarted with 1 arguments, old process Z\n" + arguments ||
              seen == "restarted with 1 arguments, old process gone\n" + arguments)
      << seen;
  EXPECT_EQ(fakes::read_file(program), new_program);
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"quillmar"});
}

TEST(UpdateInstall, TheArgumentsAfterTheProgramsName) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view cmdline;
    std::vector<std::string> arguments;
  } cases[] = {
      {"/opt/quillmar\0"sv, {}},
      {"/opt/quillmar\0--background\0"sv, {"--background"}},
      {"quillmar\0--setting\0a=b c\0\0last\0"sv, {"--setting", "a=b c", "", "last"}},
      {"quillmar\0no final nul"sv, {"no final nul"}},
      {""sv, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(update::arguments_after_name(c.cmdline), c.arguments) << c.cmdline.size();
  EXPECT_EQ(update::arguments_after_name("q\0a\0b\0c\0"sv, 2), (std::vector<std::string>{"a", "b"}));
}

// The folder test alone, before any package is fetched.
TEST(UpdateInstall, TheFolderMustBeOurs) {
  fakes::TempFolder temp;
  const fs::path folder = temp.folder("app");
  update::InstallTarget target{folder / "quillmar", ::geteuid(), {}};
  EXPECT_TRUE(update::check_owner(target));
  target.user = ::geteuid() + 1;
  auto refused = update::check_owner(target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, update::UpdateErrorKind::NotOwner);
  target.executable = temp / "missing" / "quillmar";
  EXPECT_EQ(update::check_owner(target).error().kind, update::UpdateErrorKind::Install);
}

TEST(UpdateInstall, AFolderThatIsNotOursIsRefusedAndLeftAlone) {
  fakes::TempFolder temp;
  const fs::path folder = temp.folder("app");
  const fs::path program = folder / "quillmar";
  fs::copy_file(QUILLMAR_UPDATE_PROBE, program);
  const std::string before = fakes::read_file(program);
  const fs::path package = temp.write("package", new_program);

  const auto run = fakes::run_command(fakes::shell_quote(program.string()) + " " +
                                      fakes::shell_quote(package.string()) + " " + std::to_string(::geteuid() + 1));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "Quillmar cannot update itself in " + folder.string() +
                            ", because that folder is not yours; update it the way it was installed.\n");
  EXPECT_EQ(fakes::read_file(program), before);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"quillmar"});
}

// File operations whose chosen step fails.
class FailingOps : public host::FileOps {
 public:
  enum class Step { Write, Sync, Rename };
  explicit FailingOps(Step step) : step_(step) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (step_ == Step::Write) return errno = ENOSPC, -1;
    return FileOps::write(fd, data, size);
  }
  int sync(int fd) override {
    if (step_ == Step::Sync) return errno = EIO, -1;
    return FileOps::sync(fd);
  }
  int rename(const fs::path& from, const fs::path& to) override {
    if (step_ == Step::Rename) return errno = EACCES, -1;
    return FileOps::rename(from, to);
  }

 private:
  Step step_;
};

TEST(UpdateInstall, AFailedReplacementLeavesTheProgramAsItWasAndStartsNothing) {
  for (auto step : {FailingOps::Step::Write, FailingOps::Step::Sync, FailingOps::Step::Rename}) {
    fakes::TempFolder temp;
    const fs::path folder = temp.folder("app");
    const fs::path program = temp.write("app/quillmar", "old program bytes");
    const fs::path package = temp.write("package", new_program);
    FailingOps ops(step);
    auto installed = update::install_package(package, {program, ::geteuid(), {}}, ops);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, update::UpdateErrorKind::Install);
    EXPECT_TRUE(installed.error().text().starts_with("Quillmar could not install the update: "))
        << installed.error().text();
    EXPECT_EQ(fakes::read_file(program), "old program bytes");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"quillmar"});
  }
}

}  // namespace
