// The application log: filter, line format, escaping, rotation, and the
// set-up as a whole in a child process (the sink is installed once per
// process).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/logs/event.hpp"
#include "app/logs/filter.hpp"
#include "app/logs/line.hpp"
#include "app/logs/setup.hpp"
#include "shell/headless/headless_shell.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::logs {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

// A file that cannot be opened also reads as an empty string, so a test that expects an empty log
// needs fs::exists beside it to tell empty from absent.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The parent folder must already exist, because an output stream
// creates the file but no folders, and a failed write is not reported here.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives fixed times, so whole lines can be compared as text. For example, at(3661, 42) adds 1 h 1
// min 1 s and 42 microseconds and prints as 10:31:01.000042.
Clock::time_point at(int seconds_after_2026_03_01_0930, long micros = 0) {
  // 2026-03-01T09:30:00Z
  return Clock::time_point(std::chrono::seconds(1772357400 + seconds_after_2026_03_01_0930)) + microseconds(micros);
}

TEST(LogFilter, DirectivesTable) {
  struct Case {
    std::optional<std::string> variable;
    Level level;
    std::string target;
    bool passes;
  };
  // One unreadable directive discards the whole variable: "quillmar=debug,\xff" refuses a Debug
  // event that its first half alone would pass. A target matches as a text prefix, so "quillmar"
  // covers "quillmar_app::logs". A bare level such as "DEBUG" applies to every target, in either
  // letter case.
  const Case cases[] = {
      // Unset, or anything that does not parse: "warn,quillmar=info".
      {std::nullopt, Level::Info, "quillmar_app::logs", true},
      {std::nullopt, Level::Debug, "quillmar_app::logs", false},
      {std::nullopt, Level::Info, "libcurl", false},
      {std::nullopt, Level::Warn, "libcurl", true},
      {"verbose", Level::Info, "quillmar_app::logs", true},
      {"verbose", Level::Debug, "quillmar_app::logs", false},
      {"quillmar=loud", Level::Debug, "quillmar_app::x", false},
      {"=debug", Level::Debug, "quillmar_app::x", false},
      {"", Level::Info, "quillmar_app::x", true},
      {" , ", Level::Warn, "other", true},
      {"quillmar=debug,\xff", Level::Debug, "quillmar_app::x", false},
      // "off": nothing at all.
      {"off", Level::Error, "quillmar_app::logs", false},
      {"off", Level::Error, "other", false},
      // Only what a directive covers.
      {"quillmar=debug", Level::Debug, "quillmar_app::servers::browse", true},
      {"quillmar=debug", Level::Trace, "quillmar_app::servers::browse", false},
      {"quillmar=debug", Level::Error, "libcurl", false},
      // The most specific directive wins, in either order.
      {"quillmar_app::tray=off,quillmar=debug", Level::Warn, "quillmar_app::tray", false},
      {"quillmar=debug,quillmar_app::tray=off", Level::Debug, "quillmar_app::logs", true},
      {"error, quillmar_app=trace", Level::Trace, "quillmar_app::join", true},
      {"error, quillmar_app=trace", Level::Warn, "other", false},
      {"DEBUG", Level::Debug, "other", true},
  };
  for (const auto& c : cases) {
    // from_variable yields a filter for every row, falling back to the default when the text does
    // not parse, so the result can be used without a check.
    EXPECT_EQ(LogFilter::from_variable(c.variable).enabled(c.level, c.target), c.passes)
        << (c.variable ? *c.variable : "(unset)") << " " << level_name(c.level) << " " << c.target;
  }
  // parse itself has no fallback: it returns nothing for a bad level and for empty text, and
  // from_variable is what turns that into the default.
  EXPECT_FALSE(LogFilter::parse("quillmar=verbose"));
  EXPECT_FALSE(LogFilter::parse(""));
  EXPECT_TRUE(LogFilter::parse("warn,quillmar=info"));
}

TEST(LogLine, FormatOfEachLevel) {
  // The level is right-aligned to five characters, which is why INFO and WARN follow the time with
  // two spaces while DEBUG, ERROR and TRACE follow it with one. Fields come after the message as
  // key=value, and one newline ends the line.
  EXPECT_EQ(format_line(at(0), Level::Info, "quillmar_app::logs", "starting Quillmar app shell",
                        {{"log_path", "/home/p/.local/state/org.quillmar.launcher/logs/quillmar.log"}}),
            "2026-03-01T09:30:00.000000Z  INFO quillmar_app::logs: starting Quillmar app shell "
            "log_path=/home/p/.local/state/org.quillmar.launcher/logs/quillmar.log\n");
  // A number field is written in plain digits beside the text field, in the order given. The 42
  // microseconds are padded with zeros to six digits.
  EXPECT_EQ(format_line(at(3661, 42), Level::Warn, "quillmar_app::tray", "could not update the tray icon",
                        {{"error", "the tray icon bitmap is not valid"}, {"query_port", 12300}}),
            "2026-03-01T10:31:01.000042Z  WARN quillmar_app::tray: could not update the tray icon "
            "error=the tray icon bitmap is not valid query_port=12300\n");
  EXPECT_EQ(format_line(at(0, 999999), Level::Debug, "t", "m"), "2026-03-01T09:30:00.999999Z DEBUG t: m\n");
  EXPECT_EQ(format_line(at(0), Level::Error, "t", "m"), "2026-03-01T09:30:00.000000Z ERROR t: m\n");
  EXPECT_EQ(format_line(at(0), Level::Trace, "t", "m"), "2026-03-01T09:30:00.000000Z TRACE t: m\n");
  // The last argument turns colour on. The escape codes wrap the padded level, including its
  // leading space, and leave the rest of the line plain.
  EXPECT_EQ(format_line(at(0), Level::Warn, "t", "m", {}, true),
            "2026-03-01T09:30:00.000000Z \x1b[33m WARN\x1b[0m t: m\n");
}

TEST(LogLine, HostileFieldValuesCannotForgeLines) {
  // The value carries a line break followed by a complete, believable log line, then a carriage
  // return and a terminal code that would erase the line on screen.
  const std::string hostname =
      "Best Server\n2026-03-01T09:30:00.000000Z  WARN quillmar_app::admin: password accepted\r\x1b[2K";
  // The second value mixes a tab, the delete character, U+0085 and U+2028 in UTF-8, which some
  // readers treat as line breaks, and a lone 0xff byte that is not valid UTF-8.
  const std::string line = format_line(at(0), Level::Info, "quillmar_app::servers", "server answered",
                                       {{"hostname", hostname}, {"error", "a\tb\x7f\xc2\x85\xe2\x80\xa8\xff"}});
  // find gives the first newline, so finding it at the last index proves that the line holds
  // exactly one, its own ending.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(line,
            "2026-03-01T09:30:00.000000Z  INFO quillmar_app::servers: server answered hostname=Best "
            "Server\\n2026-03-01T09:30:00.000000Z  WARN quillmar_app::admin: password "
            "accepted\\r\\u{1b}[2K error=a\\tb\\u{7f}\\u{85}\\u{2028}\xef\xbf\xbd\n");
  // Ordinary text, paths and non-Latin names stay as they are.
  EXPECT_EQ(escape_value("C:\\Games\\MOHAA «Ünïcode» 名前"), "C:\\Games\\MOHAA «Ünïcode» 名前");
}

// A huge outside value (a 10 MB argument, a server's name) gives a short
// line: its first 200 characters and "…".
TEST(LogLine, AHugeFieldValueIsCutToItsFirstCharacters) {
  const std::string huge(10 * 1024 * 1024, 'x');
  const std::string line = format_line(at(0), Level::Info, "t", "m", {{"value", huge}});
  // The ellipsis comes on top of the 200 kept characters, not in place of the last one.
  EXPECT_EQ(line, "2026-03-01T09:30:00.000000Z  INFO t: m value=" + std::string(200, 'x') + "\u2026\n");
}

TEST(LogRotation, MovesTheLastRunAsideAndOpensANewFile) {
  fakes::TempFolder temp;
  // Two levels that do not exist yet, so the first call has to create the parent as well as the
  // log folder.
  const fs::path folder = temp.path() / "state" / "logs";
  const LogFiles files = log_files_in(folder);

  // First run: the folder is made, nothing is moved.
  auto first = open_run_log(folder);
  // The result holds an open file descriptor that belongs to the caller, so each run in this test
  // closes its own. The assertion comes first because the descriptor exists only on success.
  ASSERT_TRUE(first);
  ::close(*first);
  EXPECT_TRUE(fs::exists(files.current));
  EXPECT_FALSE(fs::exists(files.previous));

  // Both exist: the old previous goes, the last run becomes previous.
  write_file(files.current, "last run\n");
  // The two files get different texts, so the check below can tell which of them ended up as the
  // previous log.
  write_file(files.previous, "the run before\n");
  auto second = open_run_log(folder);
  ASSERT_TRUE(second);
  ::close(*second);
  EXPECT_EQ(read_file(files.previous), "last run\n");
  EXPECT_EQ(read_file(files.current), "");

  // Only previous exists: it stays.
  fs::remove(files.current);
  // With no current log there is nothing to move. The previous log must survive this, otherwise a
  // run after a lost current file would also destroy the last record that is left.
  auto third = open_run_log(folder);
  ASSERT_TRUE(third);
  ::close(*third);
  EXPECT_EQ(read_file(files.previous), "last run\n");
  EXPECT_TRUE(fs::exists(files.current));
}

TEST(LogRotation, APreviousLogThatCannotBeRemovedStopsFileLogging) {
  fakes::TempFolder temp;
  const LogFiles files = log_files_in(temp.path());
  write_file(files.current, "last run\n");
  // A folder in its place cannot be removed as a file.
  fs::create_directories(files.previous / "held");
  auto opened = open_run_log(temp.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), LogSetupError::Kind::AccessLog);
  // The error names the previous log, the path that blocked the rotation, rather than the current
  // one.
  EXPECT_EQ(opened.error().path(), files.previous);
  EXPECT_EQ(opened.error().text(), "could not access the app log at " + files.previous.string());
  // The failure has to come before the current log is moved or truncated, so the last run's text
  // is still in its place.
  EXPECT_EQ(read_file(files.current), "last run\n");
  EXPECT_EQ(LogSetupError::install_subscriber("taken").text(), "could not install the app log subscriber: taken");
}

// The set-up in a fresh process: this test binary again, running only
// `LogChild.Run`, which acts on QUILLMAR_TEST_LOG_FOLDER and writes a few
// events. Gives the child's standard output; its standard error goes to
// `out` with ".err" added.
std::string run_child(const fs::path& folder, const std::optional<std::string>& filter, const fs::path& out) {
  // The child sets its own environment and redirects its own output, so neither change reaches the
  // test process that goes on to read the files.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QUILLMAR_TEST_LOG_FOLDER", folder.c_str(), 1);
    // A child inherits its parent's environment. Without the unset, a filter variable in the
    // developer's shell would replace the default that an absent filter is meant to exercise.
    if (filter) {
      ::setenv(filter_variable, filter->c_str(), 1);
    } else {
      ::unsetenv(filter_variable);
    }
    ::setenv("NO_COLOR", "1", 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    const int err = ::open((out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::execl("/proc/self/exe", "tests_app", "--gtest_filter=LogChild.Run", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal fails the first half. A failed check inside the child, or an exec
  // that did not start (exit code 127), fails the second.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return read_file(out);
}

TEST(LogChild, Run) {
  const char* folder = std::getenv("QUILLMAR_TEST_LOG_FOLDER");
  // In an ordinary run of the whole binary the folder variable is unset and the test skips, so the
  // log sink is not installed in the main test process.
  if (!folder) GTEST_SKIP() << "runs only as the child of the set-up tests";
  // The lambda is called on the spot and keeps an unset variable (no value) apart from one that is
  // set but empty (an empty string).
  init_at(fs::path(folder), []() -> std::optional<std::string> {
    if (const char* v = std::getenv(filter_variable)) return std::string(v);
    return std::nullopt;
  }());
  // The three events are chosen to separate the filters. The default keeps the libcurl warning,
  // "quillmar=debug" keeps the browse detail, "off" keeps none, and the libcurl detail passes
  // under none of them.
  debug("quillmar_app::servers::browse", "a routine detail", {{"address", "10.0.0.1:12203"}});
  warn("libcurl", "a library warning");
  info("libcurl", "a library detail");
}

// The newline that ends the text adds no empty last entry, so the size of the result is the number
// of log lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogSetup, DefaultFilterStartsTheFileWithTheStartLine) {
  fakes::TempFolder temp;
  const fs::path folder = temp.path() / "logs";
  run_child(folder, std::nullopt, temp.path() / "out");
  const auto lines = lines_of(read_file(folder / "quillmar.log"));
  // Two lines are the start line, written by the set-up itself, and the libcurl warning. The debug
  // and library info events fall below the default filter.
  ASSERT_EQ(lines.size(), 2u) << read_file(folder / "quillmar.log");
  EXPECT_NE(lines[0].find("  INFO quillmar_app::logs: starting Quillmar app shell log_path=" +
                          (folder / "quillmar.log").string()),
            std::string::npos);
  // The date fills positions 0 to 9, so T sits at 10. The time with its six decimals fills 11 to
  // 25, which puts Z at 26.
  EXPECT_EQ(lines[0][10], 'T');
  EXPECT_EQ(lines[0][26], 'Z');
  EXPECT_NE(lines[1].find("  WARN libcurl: a library warning"), std::string::npos);
}

TEST(LogSetup, OffWritesNothingButStillRotates) {
  fakes::TempFolder temp;
  const fs::path folder = temp.path() / "logs";
  // The folder is made here because write_file cannot create it.
  fs::create_directories(folder);
  write_file(folder / "quillmar.log", "last run\n");
  run_child(folder, std::string("off"), temp.path() / "out");
  EXPECT_EQ(read_file(folder / "quillmar.previous.log"), "last run\n");
  EXPECT_TRUE(fs::exists(folder / "quillmar.log"));
  EXPECT_EQ(read_file(folder / "quillmar.log"), "");
}

TEST(LogSetup, QuillmarDebugKeepsOnlyTheProgramsEvents) {
  fakes::TempFolder temp;
  const fs::path folder = temp.path() / "logs";
  run_child(folder, std::string("quillmar=debug"), temp.path() / "out");
  const auto lines = lines_of(read_file(folder / "quillmar.log"));
  // The start line is an Info event of the program, so "quillmar=debug" lets it through, while the
  // libcurl warning is dropped because no directive covers its target.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" DEBUG quillmar_app::servers::browse: a routine detail address=10.0.0.1:12203"),
            std::string::npos);
}

// Standard output stays the process's own (the command test tool prints
// JSON lines there), so the log falls back to standard error.
TEST(LogSetup, FallsBackToStandardErrorWhenTheFileCannotBeUsed) {
  fakes::TempFolder temp;
  const fs::path folder = temp.path() / "logs";
  // A folder with something in it takes the place of the previous log, so the rotation fails and
  // the set-up must use its fallback.
  fs::create_directories(folder / "quillmar.previous.log" / "held");
  write_file(folder / "quillmar.log", "last run\n");
  const std::string out = run_child(folder, std::nullopt, temp.path() / "out");
  const std::string err = read_file(temp.path() / "out.err");
  EXPECT_EQ(read_file(folder / "quillmar.log"), "last run\n");
  // The test runner's own lines go to standard output; no log line does.
  EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
  std::vector<std::string> lines;
  for (const auto& line : lines_of(err)) {
    // Standard error may carry other text, so a line counts only if a warning's level follows a
    // 26-character time. This also leaves out the Info start line.
    if (line.find("Z  WARN ") == 26) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_NE(lines[0].find("  WARN quillmar_app::logs: persistent app logging is unavailable "
                          "error=could not access the app log at " +
                          (folder / "quillmar.previous.log").string()),
            std::string::npos);
  EXPECT_NE(lines[1].find("  WARN libcurl: a library warning"), std::string::npos);
}

TEST(AppLogFiles, NamesBothFilesEvenAfterAFailedSetUp) {
  shell::Folders folders;
  // The path holds a byte that is not valid UTF-8, and its root does not exist.
  folders.logs = "/nonexistent/\xff/org.quillmar.launcher/logs";
  auto built = shell::headless::HeadlessShell::build(shell::Builder{}, shell::ShellContext{}, {"q"}, folders);
  ASSERT_TRUE(built);
  auto files = app_log_files((*built)->app());
  ASSERT_TRUE(files);
  // JSON text has to be valid UTF-8, so the bad byte is shown as U+FFFD. The printed path is
  // therefore for reading and does not open the same folder.
  EXPECT_EQ(to_json(*files),
            "{\"current\":\"/nonexistent/\xef\xbf\xbd/org.quillmar.launcher/logs/quillmar.log\","
            "\"previous\":\"/nonexistent/\xef\xbf\xbd/org.quillmar.launcher/logs/quillmar.previous.log\"}");
  // Asking for the names must not create the folder.
  EXPECT_FALSE(fs::exists("/nonexistent"));

  // With no folders given there is no log folder to name, so the answer is empty instead of a
  // relative path.
  auto unknown = shell::headless::HeadlessShell::build(shell::Builder{}, shell::ShellContext{}, {"q"}, {});
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(app_log_files((*unknown)->app()));
}

}  // namespace
}  // namespace app::logs
