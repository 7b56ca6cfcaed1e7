/*
 * Checks how Wine registry text becomes a hive, and how prefixes on disk are read, mapped and
 * found. The parser tests build registry text in memory, push it through parse() in small pieces,
 * and compare the keys and values that come out. The prefix tests lay out folders, files and links
 * in a temporary folder, because the results depend on what the disk holds. Environment variables
 * come from lambdas, so the real environment of the process does not decide what is found.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/wine/prefix.hpp"
#include "host/wine/registry_file.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

using host::wine::RegistryArch;
using host::wine::RegistryFileProblem;
using host::wine::RegistryHive;
using host::wine::RegistryParser;
using host::wine::RegistryRoot;
using host::wine::RegistryView;

// The registry text itself doubles its backslashes, and the C++ literal doubles them again, so one
// separator takes four here and in the sections below.
const char* const header = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";

// Feeds the text in pieces of `piece` bytes, so lines and escapes are cut
// at every place once across the table.
std::optional<RegistryHive> parse(const std::string& text, std::size_t piece = 7, std::vector<std::string> keep = {}) {
  // With no keep list the hive holds each section of the text; the filter is tested by passing
  // one.
  RegistryParser parser(std::move(keep));
  // substr() cuts the last piece to what is left, so the length need not be a multiple of `piece`.
  // A `piece` of 0 would never end. Empty text feeds nothing, and finish() alone then decides the
  // result.
  for (std::size_t at = 0; at < text.size(); at += piece) parser.feed(std::string_view(text).substr(at, piece));
  return std::move(parser).finish();
}

// A missing key gives the same empty map as a key without values, so a test that must tell them
// apart asks find() itself. The map sorts by name, so file order does not matter to a comparison.
// It treats `d` and `D` as two names, so any merging of them has to come from the hive.
std::map<std::string, std::string> values_of(const RegistryHive& hive, std::string_view key) {
  std::map<std::string, std::string> out;
  if (const auto* k = hive.find(key)) out.insert(k->values.begin(), k->values.end());
  return out;
}

TEST(WineRegistry, ReadsEscapesAndEveryStringForm) {
  // `\101` is octal and `\x41` hexadecimal for 65, so both give `A`. The hex(1), hex(2) and hex(7)
  // values are UTF-16 with the low byte first: 48,00,69,00,00,00 is `Hi` and its terminator. A
  // backslash at the end of a line carries the bytes on to the next.
  const std::string text = std::string(header) +
                           "#arch=win64\n"
                           "[Software\\\\Vendor\\\\Caf\\xe9 \\x4e2d] 1700000000\n"
                           "#time=1d9a1b2c3d4e5f6\n"
                           "@=\"default\"\n"
                           "\"Quote\"=\"say \\\"hi\\\" \\\\ back\"\n"
                           "\"Controls\"=\"a\\tb\\nc\\101\\x41\"\n"
                           "\"Raw\"=\"Caf\xc3\xa9\"\n"
                           "\"Sz\"=str:\"plain\"\n"
                           "\"Expand\"=str(2):\"%ProgramFiles%\\\\Game\"\n"
                           "\"Multi\"=str(7):\"one\\0two\\0\\0\"\n"
                           "\"HexSz\"=hex(1):48,00,69,00,00,00\n"
                           "\"HexMulti\"=hex(7):61,00,00,00,62,00,\\\n"
                           "  00,00,00,00\n"
                           "\"HexBad\"=hex(2):00,d8,41,00\n"
                           "\"Dword\"=dword:00000001\n"
                           "\"Binary\"=hex:01,02,\\\n"
                           "  03\n"
                           "\"Surrogate\"=\"\\xd83d\\xde00\"\n"
                           "\"Broken utf8\"=\"a\xff"
                           "b\"\n";
  // Pieces of one byte split each escape, number and multi-byte character; text.size() feeds the
  // text whole. The result must not depend on the cuts.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, text.size()}) {
    auto hive = parse(text, piece);
    ASSERT_TRUE(hive) << piece;
    EXPECT_EQ(hive->arch(), RegistryArch::Win64);
    // The lookup differs from the file in the case of its ASCII letters, while the path of the
    // found key keeps the spelling of the file, with its escapes turned into UTF-8.
    const auto* key = hive->find("SOFTWARE\\vendor\\CAF\xc3\xa9 \xe4\xb8\xad");
    ASSERT_NE(key, nullptr) << piece;
    EXPECT_EQ(key->path, "Software\\Vendor\\Caf\xc3\xa9 \xe4\xb8\xad");
    // Strings of a multi-string are joined by a newline and the empty ones at its end are dropped.
    // Half a surrogate pair, as 00,d8 is in HexBad, and a byte that is not UTF-8 become U+FFFD,
    // while the pair d83d, de00 becomes the one character U+1F600.
    const std::map<std::string, std::string> expected{
        {"", "default"},
        {"Quote", "say \"hi\" \\ back"},
        {"Controls", "a\tb\ncAA"},
        {"Raw", "Caf\xc3\xa9"},
        {"Sz", "plain"},
        {"Expand", "%ProgramFiles%\\Game"},
        {"Multi", "one\ntwo"},
        {"HexSz", "Hi"},
        {"HexMulti", "a\nb"},
        {"HexBad",
         "\xef\xbf\xbd"
         "A"},
        {"Surrogate", "\xf0\x9f\x98\x80"},
        {"Broken utf8",
         "a\xef\xbf\xbd"
         "b"},
    };
    // The maps must be equal, so this also proves that the dword and the binary value are left
    // out.
    EXPECT_EQ(values_of(*hive, key->path), expected) << piece;
  }
}

TEST(WineRegistry, SectionsMakeTheirParentsAndKeepFileOrder) {
  const std::string text = std::string(header) +
                           "[Software\\\\Uninstall\\\\Zeta\\\\Deep] 1\n\"A\"=\"1\"\n"
                           "[Software\\\\Uninstall\\\\alpha] 1\n\"B\"=\"2\"\n"
                           "[Software\\\\Other] 1\n\"C\"=\"3\"\n"
                           "[software\\\\UNINSTALL\\\\ZETA] 1\n\"d\"=\"4\"\n\"D\"=\"5\"\n";
  auto all = parse(text);
  ASSERT_TRUE(all);
  // Without an `#arch` line the hive does not guess one.
  EXPECT_EQ(all->arch(), RegistryArch::Unknown);
  // No section names this key; it exists because sections below it do, and so it has no values.
  const auto* uninstall = all->find("software\\uninstall");
  ASSERT_NE(uninstall, nullptr);
  EXPECT_TRUE(uninstall->values.empty());
  // Zeta exists from its subkey's section, before alpha, as the file has it.
  EXPECT_EQ(all->subkey_names(*uninstall), (std::vector<std::string>{"Zeta", "alpha"}));
  // A name written twice, in any case, keeps its first place and last text.
  EXPECT_EQ(values_of(*all, "Software\\Uninstall\\Zeta"), (std::map<std::string, std::string>{{"d", "5"}}));

  // The filter ignores case. What lies under the kept key stays, and so does its parent
  // `Software`, but that parent no longer lists `Other`.
  auto kept = parse(text, 5, {"SOFTWARE\\Uninstall"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->find("Software\\Other"), nullptr);
  EXPECT_EQ(values_of(*kept, "Software\\Uninstall\\alpha").at("B"), "2");
  EXPECT_EQ(kept->subkey_names(*kept->find("Software")), std::vector<std::string>{"Uninstall"});
}

TEST(WineRegistry, FilesThatAreNotRegistriesAreErrorsAndAMissingOneIsEmpty) {
  fakes::TempFolder folder;
  EXPECT_FALSE(parse("REGEDIT4\n[x]\n"));
  EXPECT_FALSE(parse(""));

  auto missing = host::wine::read_registry_file(folder / "system.reg", {});
  ASSERT_TRUE(missing);
  // The count is 1 and not 0, because a hive has one key before any section adds another.
  EXPECT_EQ(missing->keys().size(), 1u);

  folder.write("bad.reg", "Windows Registry Editor Version 5.00\n");
  auto bad = host::wine::read_registry_file(folder / "bad.reg", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().problem, RegistryFileProblem::NoHeader);
  EXPECT_EQ(bad.error().text(), (folder / "bad.reg").string() + " is not a Wine registry file");

  // The header is valid, so the refusal below can come from the size and not from the content.
  // Growing the file by resize_file() writes no data, which keeps a test one byte over the limit
  // cheap.
  const auto huge = folder.write("huge.reg", header);
  std::filesystem::resize_file(huge, host::wine::max_registry_file_bytes + 1);  // sparse
  auto large = host::wine::read_registry_file(huge, {});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().problem, RegistryFileProblem::TooLarge);

  // A pipe is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((folder / "pipe.reg").c_str(), 0600), 0);
  auto pipe = host::wine::read_registry_file(folder / "pipe.reg", {});
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().problem, RegistryFileProblem::Unreadable);
}

// A prefix on disk: drive_c, the two files, the drive links.
struct FakePrefix {
  // Members are built in the order they are declared, and `root` is made by a call on `folder`, so
  // `folder` has to stay first.
  fakes::TempFolder folder;
  std::filesystem::path root = folder.folder("pfx");
  explicit FakePrefix(const std::string& arch) {
    folder.folder("pfx/drive_c/Program Files");
    // The same key stands in both places with different values, so the value read tells which
    // place was used. An empty `arch` leaves the line out.
    folder.write("pfx/system.reg", std::string(header) + arch +
                                       "[Software\\\\Game] 1\n\"Where\"=\"64\"\n"
                                       "[Software\\\\Wow6432Node\\\\Game] 1\n\"Where\"=\"32\"\n");
    folder.write("pfx/user.reg", std::string(header) + "[Software\\\\Game] 1\n\"Where\"=\"user\"\n");
  }
};

TEST(WineRegistry, TheThirtyTwoBitViewOfAWin64PrefixReadsWow6432Node) {
  struct Case {
    const char* arch;
    RegistryRoot root;
    RegistryView view;
    const char* where;
  };
  // `where` names the stored value, not the width of the view: in a win32 prefix both views read
  // the plain key, which holds "64". The user's hive is not redirected, and a file that states no
  // arch is treated like win32.
  const Case cases[] = {
      {"#arch=win64\n", RegistryRoot::LocalMachine, RegistryView::Bits64, "64"},
      {"#arch=win64\n", RegistryRoot::LocalMachine, RegistryView::Bits32, "32"},
      {"#arch=win64\n", RegistryRoot::CurrentUser, RegistryView::Bits32, "user"},
      {"#arch=win32\n", RegistryRoot::LocalMachine, RegistryView::Bits32, "64"},
      {"#arch=win32\n", RegistryRoot::LocalMachine, RegistryView::Bits64, "64"},
      {"", RegistryRoot::LocalMachine, RegistryView::Bits32, "64"},
  };
  for (const auto& c : cases) {
    FakePrefix prefix(c.arch);
    // The keep list names the plain key, yet the second case reads its Wow6432Node twin, so the
    // registry must keep that one too.
    host::wine::PrefixRegistry registry(prefix.root, {"SOFTWARE\\Game"});
    auto key = registry.stored_key(c.root, c.view, "SOFTWARE\\Game");
    ASSERT_TRUE(key);
    auto hive = registry.hive(c.root);
    ASSERT_TRUE(hive);
    EXPECT_EQ(values_of(**hive, *key).at("Where"), c.where) << c.arch << " " << *key;
  }
  // The node goes in after the first part, whose spelling stays; a key outside Software comes back
  // unchanged.
  EXPECT_EQ(host::wine::wow64_key("software\\A\\B"), "software\\Wow6432Node\\A\\B");
  EXPECT_EQ(host::wine::wow64_key("System\\A"), "System\\A");
}

TEST(WineRegistry, WindowsPathsMapIntoThePrefixIgnoringCase) {
  fakes::TempFolder folder;
  const auto prefix = folder.folder("pfx");
  folder.folder("pfx/drive_c/Program Files (x86)/EA GAMES/MOHAA");
  folder.folder("pfx/dosdevices");
  const auto other = folder.folder("elsewhere/Games");
  // The link leads to `elsewhere`, so `D:\games` is found as the folder `Games` inside it.
  std::filesystem::create_symlink(other.parent_path(), prefix / "dosdevices" / "d:");

  struct Case {
    const char* windows;
    // Empty for a path that names no place on a lettered drive of the prefix.
    std::optional<std::filesystem::path> mapped;
  };
  // Parts that exist take their spelling from the disk and the others keep their own:
  // `D:\games\New` ends in `Games/New`. C: falls back to drive_c while it has no link, and E:
  // still gets its dosdevices path. `..` removes the part before it even when that part, `a`, does
  // not exist.
  const Case cases[] = {
      {"C:\\Program Files (x86)\\ea games\\mohaa", prefix / "drive_c/Program Files (x86)/EA GAMES/MOHAA"},
      {"c:/program files (x86)/EA Games/MOHAA/", prefix / "drive_c/Program Files (x86)/EA GAMES/MOHAA"},
      {"C:\\", prefix / "drive_c"},
      {"C:", prefix / "drive_c"},
      {"D:\\games\\New", prefix / "dosdevices/d:/Games/New"},
      {"E:\\x", prefix / "dosdevices/e:/x"},
      {"C:\\a\\..\\Program Files (x86)", prefix / "drive_c/Program Files (x86)"},
      {"\\\\server\\share\\MOHAA", std::nullopt},
      {"\\\\?\\C:\\MOHAA", std::nullopt},
      {"\\\\.\\C:\\MOHAA", std::nullopt},
      {"Games\\MOHAA", std::nullopt},
      {"C:Games", std::nullopt},
      {"1:\\x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::wine::map_windows_path(prefix, c.windows), c.mapped) << c.windows;
  }
  // With a c: link the drive is the link.
  std::filesystem::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  // The target of the link is relative to dosdevices. The mapped path goes through the link and is
  // not resolved to drive_c.
  EXPECT_EQ(host::wine::map_windows_path(prefix, "C:\\program files (x86)"),
            prefix / "dosdevices/c:/Program Files (x86)");
}

TEST(WinePrefixes, FoundInOrderOnceAndOnlyWhenComplete) {
  fakes::TempFolder home;
  const auto make = [&home](const std::string& where, bool complete = true) {
    home.folder(where + "/drive_c");
    // The length of the name picks which file is written, so either one must be enough beside
    // drive_c: "custom" has 6 characters and gets user.reg, ".wine" has 5 and gets system.reg.
    if (complete) home.write(where + (where.size() % 2 ? "/system.reg" : "/user.reg"), header);
    return home / where;
  };
  const auto set = make("custom");
  const auto wine = make(".wine");
  // Made before a-game but expected after it, so the order has to come from sorting and not from
  // the order of creation.
  const auto lutris_b = make("Games/b-game");
  const auto lutris_a = make("Games/a-game");
  make("Games/not-a-prefix", false);
  const auto heroic_default = make("Games/Heroic/Prefixes/default/Game");
  const auto bottles = make("data/bottles/bottles/Bottle");
  const auto flatpak = make(".var/app/com.usebottles.bottles/data/bottles/bottles/Flat");
  const auto pol = make(".PlayOnLinux/wineprefix/MOHAA");
  const auto proton = make(".steam/steam/steamapps/compatdata/2620/pfx");
  std::filesystem::create_directory_symlink(wine, home / "Games/z-link");  // the same prefix twice

  const std::map<std::string, std::string> env{
      {"HOME", home.path().string()},
      {"WINEPREFIX", set.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
  };
  const host::EnvironmentLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const std::vector<std::filesystem::path> expected{
      set, wine, lutris_a, lutris_b, heroic_default, bottles, flatpak, pol, proton,
  };
  EXPECT_EQ(host::wine::find_prefixes(lookup), expected);

  // A relative HOME is not searched; the result would otherwise hang on the working directory.
  const host::EnvironmentLookup relative = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("relative/home");
    return std::nullopt;
  };
  EXPECT_TRUE(host::wine::find_prefixes(relative).empty());
}

TEST(WinePrefixes, AtMostThirtyTwo) {
  fakes::TempFolder home;
  for (int i = 0; i < 40; ++i) {
    // Starting at 100 gives each name three digits, so sorting by text and by number agree. With
    // p2 and p10, p10 would come first.
    const std::string where = "Games/p" + std::to_string(100 + i);
    home.folder(where + "/drive_c");
    home.write(where + "/system.reg", header);
  }
  const host::EnvironmentLookup lookup = [&home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path().string();
    return std::nullopt;
  };
  const auto found = host::wine::find_prefixes(lookup);
  // Forty prefixes are complete, so the limit is what ends the list, and it must keep the first
  // names.
  ASSERT_EQ(found.size(), host::wine::max_prefixes);
  EXPECT_EQ(found.front(), home / "Games/p100");
}

}  // namespace
