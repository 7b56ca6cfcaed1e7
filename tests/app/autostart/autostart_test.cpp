// Start at sign-in: the autostart entry written, read back by the Desktop
// Entry rules, and removed; paths an entry cannot carry are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/autostart/autostart.hpp"
#include "shell/headless/headless_shell.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::autostart {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Exec key of an entry as a desktop reads it: the string value's
// escapes first, then "%%", then the quoting of each argument.
std::vector<std::string> exec_arguments(const std::string& entry) {
  const auto start = entry.find("\nExec=");
  if (start == std::string::npos) return {};
  const auto end = entry.find('\n', start + 1);
  const std::string raw = entry.substr(start + 6, end - start - 6);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char next = raw[++i];
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 's' ? ' ' : next == 'r' ? '\r' : next;
    } else {
      value += raw[i];
    }
  }
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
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
        EXPECT_TRUE(next == '"' || next == '`' || next == '$' || next == '\\') << value;
        current += next;
      } else {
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
  if (any) args.push_back(current);
  return args;
}

bool enabled(const fs::path& entry) {
  auto found = start_at_login(entry);
  EXPECT_TRUE(found) << (found ? "" : found.error());
  return found && *found;
}

const host::HostProfile linux_texts = [] {
  host::HostProfile p;
  p.system_subject = "Your system";
  return p;
}();

TEST(StartAtSignIn, WrittenReadAndRemovedForAnAwkwardPath) {
  fakes::TempFolder temp;
  const fs::path entry = temp.path() / "config" / "autostart" / "org.quillmar.launcher.desktop";
  const std::string program = R"(/home/p/My "Games" $HOME 100% `x` \bin/quillmar)";

  ASSERT_FALSE(enabled(entry));
  // Disabling with no entry succeeds and changes nothing.
  ASSERT_TRUE(set_start_at_login(entry, false, program, linux_texts));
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
  for (const auto& e : fs::directory_iterator(entry.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";

  ASSERT_TRUE(set_start_at_login(entry, false, program, linux_texts));
  EXPECT_FALSE(enabled(entry));
}

TEST(StartAtSignIn, AnEntryWrittenByAnotherToolCountsAndIsRemoved) {
  fakes::TempFolder temp;
  const fs::path entry = temp.write("autostart/org.quillmar.launcher.desktop", "whatever");
  EXPECT_TRUE(enabled(entry));
  ASSERT_TRUE(set_start_at_login(entry, false, "/x", linux_texts));
  EXPECT_FALSE(fs::exists(entry));
}

TEST(StartAtSignIn, OnlyARegularFileIsAnEntry) {
  fakes::TempFolder temp;
  const fs::path folder = temp.folder("autostart");
  ASSERT_EQ(::mkfifo((folder / "pipe.desktop").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.desktop");
  fs::create_symlink("missing.desktop", folder / "dangling.desktop");
  fs::create_symlink("/dev/null", folder / "device.desktop");
  for (const char* name : {"pipe.desktop", "folder.desktop", "dangling.desktop", "device.desktop"}) {
    auto answer = start_at_login(folder / name);
    ASSERT_TRUE(answer) << name;
    EXPECT_FALSE(*answer) << name;
  }
  // A link to a real entry (kept among dotfiles) is one.
  temp.write("dotfiles/quillmar.desktop", "[Desktop Entry]\n");
  fs::create_symlink(temp / "dotfiles/quillmar.desktop", folder / "linked.desktop");
  EXPECT_TRUE(enabled(folder / "linked.desktop"));
}

TEST(StartAtSignIn, PathsAnEntryCannotCarryAreRefused) {
  fakes::TempFolder temp;
  const fs::path entry = temp.path() / "autostart" / "org.quillmar.launcher.desktop";
  for (const std::string& program :
       std::vector<std::string>{"/home/p/evil\nX-Other=1/quillmar", "/home/p/a\rb", "/home/p/\xff\xfe/quillmar",
                                std::string("/home/\0p", 8), std::string("/home/p/tab\there")}) {
    auto done = set_start_at_login(entry, true, program, linux_texts);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("Quillmar cannot start at sign-in from this folder"), std::string::npos);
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
  folders.config = "/home/p/.config/org.quillmar.launcher";
  auto built = shell::headless::HeadlessShell::build(shell::Builder{}, context, {"q"}, folders);
  ASSERT_TRUE(built);
  auto location = entry_location((*built)->app());
  ASSERT_TRUE(location);
  EXPECT_EQ(*location, fs::path("/home/p/.config/autostart/org.quillmar.launcher.desktop"));
}

}  // namespace
}  // namespace app::autostart
