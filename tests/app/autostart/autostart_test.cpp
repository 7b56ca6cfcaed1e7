// Start at sign-in: the autostart entry written, read back by the Desktop
// Entry rules, and removed; paths an entry cannot carry are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "app/autostart/autostart.hpp"
#include "shell/headless/headless_shell.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::autostart {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as empty
// text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Exec key of an entry as a desktop reads it: the string value's
// escapes first, then "%%", then the quoting of each argument.
std::vector<std::string> exec_arguments(const std::string& entry) {
  // The leading newline keeps keys that merely end in "Exec" from matching, and the six skipped
  // characters are that newline plus "Exec=".
  const auto start = entry.find("\nExec=");
  if (start == std::string::npos) return {};
  // Starts one past the match, which itself begins with a newline. With no later newline, end is
  // npos and substr stops at the end of the text.
  const auto end = entry.find('\n', start + 1);
  const std::string raw = entry.substr(start + 6, end - start - 6);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char next = raw[++i];
      // First layer: a doubled backslash becomes one, so \\" in the file leaves \" for the quoting
      // pass below. A lone backslash at the very end falls to the other branch and is kept.
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 's' ? ' ' : next == 'r' ? '\r' : next;
    } else {
      value += raw[i];
    }
  }
  std::vector<std::string> args;
  std::string current;
  // The flag any tells an argument that has begun from none at all: "" still counts as an empty
  // argument, while a run of spaces adds nothing.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Tested before the quote state, so 100%% reads as 100% both inside and outside quotes. A
    // single % would be a field code, which the desktop would replace.
    if (c == '%') {
      EXPECT_TRUE(i + 1 < value.size() && value[i + 1] == '%') << "a field code in " << value;
      current += '%';
      ++i;
      any = true;
    } else if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < value.size()) {
        const char next = value[++i];
        // Within quotes a backslash may stand before these four characters alone, so an escape the
        // writer added needlessly fails here.
        EXPECT_TRUE(next == '"' || next == '`' || next == '$' || next == '\\') << value;
        current += next;
      } else {
        // These two must be escaped inside quotes; a bare one means that the writer missed it.
        EXPECT_TRUE(c != '`' && c != '$') << "unescaped in quotes: " << value;
        current += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  EXPECT_FALSE(quoted);
  // The last argument has no space after it to push it, so it is added here.
  if (any) args.push_back(current);
  return args;
}

// Keeps "could not tell" apart from "off": an error is recorded as a test failure, and false is
// returned so that the caller can go on.
bool enabled(const fs::path& entry) {
  auto found = start_at_login(entry);
  EXPECT_TRUE(found) << (found ? "" : found.error());
  return found && *found;
}

// The subject opens the failure sentences, as in "Your system refused the sign-in entry".
const host::HostProfile linux_texts = [] {
  host::HostProfile p;
  p.system_subject = "Your system";
  return p;
}();

TEST(StartAtSignIn, WrittenReadAndRemovedForAnAwkwardPath) {
  fakes::TempFolder temp;
  const fs::path entry = temp.path() / "config" / "autostart" / "org.quillmar.launcher.desktop";
  // Holds a space and the characters that need care in an Exec line: quote, dollar, percent,
  // backtick and backslash.
  const std::string program = R"(/home/p/My "Games" $HOME 100% `x` \bin/quillmar)";

  ASSERT_FALSE(enabled(entry));
  // Disabling with no entry succeeds and changes nothing.
  ASSERT_TRUE(set_start_at_login(entry, false, program, linux_texts));
  // The folder itself is checked, since a disable that created it first would already have changed
  // something.
  EXPECT_FALSE(fs::exists(entry.parent_path()));

  ASSERT_TRUE(set_start_at_login(entry, true, program, linux_texts));
  EXPECT_TRUE(enabled(entry));
  const std::string text = read_file(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
  EXPECT_EQ(exec_arguments(text), (std::vector<std::string>{program, "--background"}));
  EXPECT_NE(text.find(R"(Exec="/home/p/My \\"Games\\" \\$HOME 100%% \\`x\\` \\\\bin/quillmar" --background)"),
            std::string::npos)
      << text;
  // True on any desktop, with a notification area or without one.
  EXPECT_NE(text.find("\nComment=Starts Quillmar out of sight to keep watching your servers\n"), std::string::npos)
      << text;

  // Enabling again (the program moved) rewrites the one entry.
  ASSERT_TRUE(set_start_at_login(entry, true, "/opt/quillmar/quillmar", linux_texts));
  EXPECT_EQ(exec_arguments(read_file(entry)), (std::vector<std::string>{"/opt/quillmar/quillmar", "--background"}));
  std::size_t files = 0;
  // Counts all regular files beside the entry, so a leftover from writing would make it 2.
  for (const auto& e : fs::directory_iterator(entry.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";

  ASSERT_TRUE(set_start_at_login(entry, false, program, linux_texts));
  EXPECT_FALSE(enabled(entry));
}

TEST(StartAtSignIn, AnEntryWrittenByAnotherToolCountsAndIsRemoved) {
  fakes::TempFolder temp;
  // The text has no group and no Exec line, yet the entry counts: the answer rests on the file
  // being there, not on what it holds.
  const fs::path entry = temp.write("autostart/org.quillmar.launcher.desktop", "whatever");
  EXPECT_TRUE(enabled(entry));
  ASSERT_TRUE(set_start_at_login(entry, false, "/x", linux_texts));
  EXPECT_FALSE(fs::exists(entry));
}

TEST(StartAtSignIn, OnlyARegularFileIsAnEntry) {
  fakes::TempFolder temp;
  const fs::path folder = temp.folder("autostart");
  // Opening a pipe for reading waits for a writer, so the answer has to come from the file type;
  // an implementation that opened it first could hang here.
  ASSERT_EQ(::mkfifo((folder / "pipe.desktop").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.desktop");
  // The relative target is looked up in the link's own folder, where no such file exists.
  fs::create_symlink("missing.desktop", folder / "dangling.desktop");
  fs::create_symlink("/dev/null", folder / "device.desktop");
  for (const char* name : {"pipe.desktop", "folder.desktop", "dangling.desktop", "device.desktop"}) {
    auto answer = start_at_login(folder / name);
    // These are plain "no" answers, not errors, so the result must hold a value and that value
    // must be false.
    ASSERT_TRUE(answer) << name;
    EXPECT_FALSE(*answer) << name;
  }
  // A link to a real entry (kept among dotfiles) is one.
  temp.write("dotfiles/quillmar.desktop", "[Desktop Entry]\n");
  // Links are followed before the type is judged, which is why this one counts while the link to
  // /dev/null does not.
  fs::create_symlink(temp / "dotfiles/quillmar.desktop", folder / "linked.desktop");
  EXPECT_TRUE(enabled(folder / "linked.desktop"));
}

TEST(StartAtSignIn, PathsAnEntryCannotCarryAreRefused) {
  fakes::TempFolder temp;
  const fs::path entry = temp.path() / "autostart" / "org.quillmar.launcher.desktop";
  // In order: a newline, which would start a second key in the entry, a carriage return, bytes
  // that are not UTF-8, a NUL and a tab. The NUL case passes its length of 8, as the literal would
  // otherwise end at the NUL.
  for (const std::string& program :
       std::vector<std::string>{"/home/p/evil\nX-Other=1/quillmar", "/home/p/a\rb", "/home/p/\xff\xfe/quillmar",
                                std::string("/home/\0p", 8), std::string("/home/p/tab\there")}) {
    auto done = set_start_at_login(entry, true, program, linux_texts);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("Quillmar cannot start at sign-in from this folder"), std::string::npos);
    // The refusal has to come before anything is written, so no half-made entry may remain.
    EXPECT_FALSE(fs::exists(entry));
  }
}

TEST(StartAtSignIn, FailuresAreWordedForTheHost) {
  fakes::TempFolder temp;
  // A file where the autostart folder should be: the entry cannot be made.
  temp.write("autostart", "not a folder");
  const fs::path entry = temp.path() / "autostart" / "org.quillmar.launcher.desktop";
  auto done = set_start_at_login(entry, true, "/usr/bin/quillmar", linux_texts);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Your system refused the sign-in entry");

  const auto windows = host::windows_profile(std::nullopt);
  EXPECT_EQ(refused_entry_text(windows), "Windows refused the sign-in entry");
  EXPECT_EQ(refused_removal_text(windows), "Windows refused to remove the sign-in entry");
  EXPECT_EQ(refused_removal_text(linux_texts), "Your system refused to remove the sign-in entry");
}

TEST(StartAtSignIn, EntryLivesBesideTheConfigurationFolder) {
  shell::ShellContext context;
  context.identity = {"Quillmar", "0.8.0", "org.quillmar.launcher", {}};
  shell::Folders folders;
  // The expected location swaps the last folder of this path for "autostart" and names the file
  // after the identity's id: /home/p/.config plus autostart plus org.quillmar.launcher.desktop.
  folders.config = "/home/p/.config/org.quillmar.launcher";
  auto built = shell::headless::HeadlessShell::build(shell::Builder{}, context, {"q"}, folders);
  ASSERT_TRUE(built);
  auto location = entry_location((*built)->app());
  ASSERT_TRUE(location);
  EXPECT_EQ(*location, fs::path("/home/p/.config/autostart/org.quillmar.launcher.desktop"));
}

// An entry another copy wrote is made to start this program: only its Exec
// line changes; the desktop's own switches, comments, other groups and line
// endings stay as they were.
TEST(StartAtSignIn, AnEntryNamingAnotherProgramGetsThisOnesExecAndKeepsTheRest) {
  // The space means that a program name cannot be found by cutting the Exec value at its first
  // space; the quotes have to be read.
  const std::string program = "/opt/My Games/quillmar";
  auto exec = exec_value(program);
  ASSERT_TRUE(exec);
  const std::string ours = "Exec=" + *exec;
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> wanted;  // none: left as it is
  };
  // An entry is left alone when its Exec names this program, even with spaces around "=" or
  // further switches. Otherwise the Exec in the first [Desktop Entry] group is replaced, or added
  // right under the header if there is none, with the line ending in use there. Other groups and a
  // second [Desktop Entry] keep theirs. Text without that group is replaced by a whole new entry.
  const Case cases[] = {
      {"another program",
       "[Desktop Entry]\nType=Application\nExec=\"/src/build/run/quillmar\" --background\n"
       "X-GNOME-Autostart-enabled=false\n",
       "[Desktop Entry]\nType=Application\n" + ours + "\nX-GNOME-Autostart-enabled=false\n"},
      {"this program", "# mine\n[Desktop Entry]\n" + ours + "\nHidden=true\n", std::nullopt},
      {"this program, written by hand", "[Desktop Entry]\nExec = \"/opt/My Games/quillmar\" --background --x\n",
       std::nullopt},
      {"a bare program name", "[Desktop Entry]\r\nExec=quillmar --background\r\nName=Q\r\n",
       "[Desktop Entry]\r\n" + ours + "\r\nName=Q\r\n"},
      {"no Exec line", "[Desktop Entry]\nName=Q", "[Desktop Entry]\n" + ours + "\nName=Q"},
      {"no Exec line, the header last", "[Desktop Entry]", "[Desktop Entry]\n" + ours + "\n"},
      {"an Exec of another group first",
       "[Desktop Action x]\nExec=/other\n[Desktop Entry]\nExec=/old/quillmar\n[Desktop Entry]\nExec=/x\n",
       "[Desktop Action x]\nExec=/other\n[Desktop Entry]\n" + ours + "\n[Desktop Entry]\nExec=/x\n"},
      {"an Exec that names nothing", "[Desktop Entry]\nExec=\"unclosed --background\n",
       "[Desktop Entry]\n" + ours + "\n"},
      {"no entry group at all", "whatever", *entry_text(program)},
  };
  for (const auto& c : cases) {
    auto got = entry_for_program(c.text, program);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.wanted) << c.what;
    if (*got) {
      // A second pass must find nothing to do. If the rewritten text still seemed to name another
      // program, each refresh would write the file again.
      auto again = entry_for_program(**got, program);
      ASSERT_TRUE(again) << c.what;
      EXPECT_FALSE(*again) << c.what << ": the rewritten entry starts this program";
    }
  }
  // The program an Exec names is read back as it was written, whatever it holds.
  for (const std::string& path : {program, std::string(R"(/home/p/My "Games" $HOME 100% `x` \bin/q)")}) {
    // A round trip: exec_program must undo both the quoting and the escaping that exec_value
    // applied.
    EXPECT_EQ(exec_program(*exec_value(path)), path);
  }
  // Without quotes the program ends at the first space, and %% still reads as one percent sign. A
  // blank value below names no program.
  EXPECT_EQ(exec_program("quillmar%% --background"), "quillmar%");
  EXPECT_EQ(exec_program("  "), std::nullopt);
}

// What a refresh did, or a test failure when it failed.
std::optional<EntryRefresh> refreshed(const fs::path& entry, std::string_view program) {
  auto done = refresh_entry(entry, program);
  EXPECT_TRUE(done) << (done ? "" : done.error());
  if (!done) return std::nullopt;
  return *done;
}

TEST(StartAtSignIn, RefreshRewritesOnlyAnEntryThatStartsAnotherProgram) {
  fakes::TempFolder temp;
  const fs::path folder = temp.folder("autostart");
  const fs::path entry = folder / "org.quillmar.launcher.desktop";
  EXPECT_EQ(refreshed(entry, "/usr/bin/quillmar"), EntryRefresh::NoEntry);
  EXPECT_FALSE(fs::exists(entry)) << "no entry is made where the player asked for none";
  ASSERT_EQ(::mkfifo((folder / "pipe.desktop").c_str(), 0600), 0);
  // As for the sign-in query, a pipe counts as no entry and must not be opened and waited on.
  EXPECT_EQ(refreshed(folder / "pipe.desktop", "/usr/bin/quillmar"), EntryRefresh::NoEntry);

  ASSERT_TRUE(set_start_at_login(entry, true, "/src/build/run/quillmar", linux_texts));
  EXPECT_EQ(refreshed(entry, "/usr/bin/quillmar"), EntryRefresh::Rewritten);
  EXPECT_EQ(exec_arguments(read_file(entry)), (std::vector<std::string>{"/usr/bin/quillmar", "--background"}));
  // The same call straight after a rewrite reports Current, which shows that the written entry is
  // recognised as this program's own.
  EXPECT_EQ(refreshed(entry, "/usr/bin/quillmar"), EntryRefresh::Current);

  // An entry linked from among dotfiles stays a link; the file it links to
  // starts this program.
  const fs::path kept = temp.write("dotfiles/quillmar.desktop", "[Desktop Entry]\nExec=/old/quillmar\n");
  // The link and its target lie in different folders, so the checks below can tell which of the
  // two was written.
  const fs::path linked = folder / "linked.desktop";
  fs::create_symlink(kept, linked);
  EXPECT_EQ(refreshed(linked, "/usr/bin/quillmar"), EntryRefresh::Rewritten);
  // Replacing the entry by renaming a new file over the link would pass the Exec check through the
  // link, but would leave a plain file here and the old text in the target.
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(exec_arguments(read_file(kept)), (std::vector<std::string>{"/usr/bin/quillmar", "--background"}));

  // A file far larger than an entry is refused and left alone.
  const fs::path large = temp.write("autostart/large.desktop", std::string(100 * 1024, 'x'));
  auto refused = refresh_entry(large, "/usr/bin/quillmar");
  // The refusal is an error, not NoEntry: the file exists, but its content was not accepted as an
  // entry. The size check below shows that it was not replaced.
  ASSERT_FALSE(refused);
  EXPECT_EQ(fs::file_size(large), 100u * 1024);
}

}  // namespace
}  // namespace app::autostart
