// Narrowing what an older build left open: only wider modes change, only
// to their private bits, and a link never leads the change elsewhere.
#include "host/private_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not that of what it leads to. The mask keeps the
// setuid, setgid and sticky bits besides the permissions. A path that can't be read gives 07777,
// which matches no mode expected here, so a vanished entry fails its check.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

TEST(PrivateModes, FoldersNarrowOnlyWhereWider) {
  fakes::TempFolder root;
  struct Case {
    unsigned before;
    unsigned after;
  };
  // Narrowing keeps just the owner's bits: 0755 and 0777 become 0700, and 02750 loses its setgid
  // bit along with the group's. 0500 has nothing outside 0700, so it stays and must not gain the
  // owner's write bit.
  for (const auto& [before, after] :
       {Case{0755, 0700}, Case{0777, 0700}, Case{02750, 0700}, Case{0700, 0700}, Case{0500, 0500}}) {
    SCOPED_TRACE(std::to_string(before));
    // The name holds the mode in decimal, so 0755 gives "f493" and each case gets a folder of its
    // own.
    const fs::path folder = root.folder("f" + std::to_string(before));
    ::chmod(folder.c_str(), before);
    auto narrowed = host::narrow_folder(folder);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(*narrowed, before != after);
    EXPECT_EQ(mode_of(folder), after);
    ::chmod(folder.c_str(), 0700);
  }
  // A missing folder is a success holding false, not an error.
  EXPECT_FALSE(host::narrow_folder(root / "missing").value());

  // A link to a folder is not ours to narrow, nor is the folder it leads to.
  const fs::path elsewhere = root.folder("elsewhere");
  ::chmod(elsewhere.c_str(), 0755);
  fs::create_directory_symlink(elsewhere, root / "linked");
  EXPECT_FALSE(host::narrow_folder(root / "linked").value());
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  EXPECT_FALSE(host::narrow_folder(root.write("a-file", "")).value());
}

TEST(PrivateModes, FilesNarrowOnlyWhereNamedRegularAndWider) {
  fakes::TempFolder root;
  const fs::path folder = root.folder("data");
  const auto file = [&](const char* name, unsigned mode) {
    const fs::path path = root.write(std::string("data/") + name, "{}");
    ::chmod(path.c_str(), mode);
    return path;
  };
  const fs::path open = file("list.json", 0644);
  const fs::path all = file("list.json.bad", 0666);
  // 0400 is already within 0600, so this file passes the name filter yet must be neither changed
  // nor counted.
  const fs::path narrow = file("record.json", 0400);
  const fs::path other = file("notes.txt", 0644);
  const fs::path outside = root.write("outside.json", "{}");
  ::chmod(outside.c_str(), 0644);
  fs::create_symlink(outside, folder / "linked.json");
  ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0644), 0);
  fs::create_directory(folder / "folder.json");
  ::chmod((folder / "folder.json").c_str(), 0755);

  // The link, the fifo and the folder below all have names this accepts, so only their type can
  // keep them out; notes.txt is the one entry kept out by its name.
  const auto named = [](std::string_view name) { return name.ends_with(".json") || name.ends_with(".bad"); };
  const auto narrowed = host::narrow_files(folder, named);
  EXPECT_EQ(narrowed.changed, 2u);
  EXPECT_TRUE(narrowed.failed.empty());
  EXPECT_EQ(mode_of(open), 0600u);
  EXPECT_EQ(mode_of(all), 0600u);
  EXPECT_EQ(mode_of(narrow), 0400u);
  EXPECT_EQ(mode_of(other), 0644u);
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_EQ(mode_of(folder / "fifo.json"), 0644u);
  EXPECT_EQ(mode_of(folder / "folder.json"), 0755u);

  // Through a folder that is a link, nothing changes.
  ::chmod(open.c_str(), 0644);
  fs::create_directory_symlink(folder, root / "linked-data");
  // The list file was widened to 0644 again just before, so a change made through the link would
  // show in its mode.
  EXPECT_EQ(host::narrow_files(root / "linked-data", named).changed, 0u);
  EXPECT_EQ(mode_of(open), 0644u);
  EXPECT_EQ(host::narrow_files(root / "missing", named).failed.size(), 0u);
}

}  // namespace
