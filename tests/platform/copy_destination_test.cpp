/*
 * Checks where a copy of a game folder may go: which folders of a game refuse writing, which name
 * under a parent is free, and which destination is offered by default. Most tests replace the
 * write probe, the environment or the look at a name by lambdas over local maps and sets, and
 * change those between calls to set up the next case. One test asks the real file system instead,
 * from a child process that has given up root.
 */
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/install/identify.hpp"
#include "platform/installation_copy/destination.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::installation_copy {
namespace {

using records::Product;

// Takes an errno value, as a real probe would meet it.
records::Result<void, std::error_code> refused(int error) {
  return records::Err{std::error_code(error, std::generic_category())};
}

TEST(ProtectedDirs, ProbedInOrderAndOnlyRefusalsListed) {
  fakes::TempFolder game;
  game.folder("Main");
  game.folder("mainta");
  game.folder(".quillmar-engines");
  records::Installation installation;
  installation.root = game.path();
  installation.products = {Product::AlliedAssault, Product::Spearhead};

  // These three errors count as a refusal to write. The root has no entry, so it is probed and
  // found writable, and is missing from the list below.
  std::map<std::filesystem::path, int> answers{
      {game / "Main", EACCES}, {game / "mainta", EROFS}, {game / ".quillmar-engines", EPERM}};
  std::vector<std::filesystem::path> probed;
  const WriteProbe probe = [&](const std::filesystem::path& folder) -> records::Result<void, std::error_code> {
    probed.push_back(folder);
    const auto found = answers.find(folder);
    if (found == answers.end() || found->second == 0) return {};
    return refused(found->second);
  };
  const auto listed = protected_game_dirs(installation, probe);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::filesystem::path>{game / "Main", game / "mainta", game / ".quillmar-engines"}));
  EXPECT_EQ(probed, (std::vector<std::filesystem::path>{game.path(), game / "Main", game / "mainta",
                                                        game / ".quillmar-engines"}));

  // Any other failure stops at its folder.
  answers[game / "Main"] = EIO;
  probed.clear();
  const auto failed = protected_game_dirs(installation, probe);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "could not check whether Quillmar may write to " + (game / "Main").string());
  // The root and `Main` were asked; `mainta` was not, because the error ended the search.
  EXPECT_EQ(probed.size(), 2u);
}

TEST(ProtectedDirs, ARealRefusalForAnUnprivilegedPlayer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as an unprivileged user";
  fakes::TempFolder game;
  ::chmod(game.path().c_str(), 0755);
  const auto main = game.folder("main");
  const auto mainta = game.folder("mainta");
  ::chmod(mainta.c_str(), 0777);
  const auto identified = core::install::identify(game.path());
  ASSERT_TRUE(identified);
  // Giving up root cannot be undone, so it happens in a child. The parent stays root for the last
  // check and for removing the folders.
  const auto outcome = fakes::run_bounded_in_child(
      [&] {
        // The order matters: once the user is changed, the process may no longer change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
        const auto listed = protected_game_dirs(*identified);
        // Root made these two folders without opening them to others; `mainta` has mode 0777 and
        // is not listed.
        return listed && *listed == std::vector<std::filesystem::path>{identified->root, identified->root / "main"};
      },
      60);
  EXPECT_EQ(outcome, "passed");
  EXPECT_FALSE(protected_game_dirs(*identified)->size());  // root may write everywhere
}

TEST(CopyFolderNames, FreeNamesAndTheLastResort) {
  fakes::TempFolder parent;
  EXPECT_EQ(unique_copy_folder(parent.path(), "MOHAA"), parent / "MOHAA");
  parent.folder("MOHAA");
  parent.folder("MOHAA (2)");
  EXPECT_EQ(unique_copy_folder(parent.path(), "MOHAA"), parent / "MOHAA (3)");
  std::filesystem::create_symlink(parent / "nowhere", parent / "Dangling");
  // The look follows links, so one that points nowhere counts as a free name.
  EXPECT_EQ(unique_copy_folder(parent.path(), "Dangling"), parent / "Dangling");

  std::size_t looks = 0;
  // Counts the look, then answers that the name is taken.
  const PathTaken all_taken = [&](const std::filesystem::path&) { return ++looks, true; };
  EXPECT_EQ(unique_copy_folder(parent.path(), "MOHAA", all_taken),
            parent / ("MOHAA copy " + std::to_string(::getpid())));
  // One look at the plain name and one each at (2) to (9999) make 9999. The name with the process
  // id is then given out although each look said taken.
  EXPECT_EQ(looks, 9999u);

  // The slash at the end must not hide the name: the filename() of such a path is empty.
  EXPECT_EQ(copy_destination_under("/opt/games/Allied Assault/", parent.path()), parent / "Allied Assault");
  // The file system root has no name to take over, so "MOHAA" stands in, and (3) is its first free
  // form here.
  EXPECT_EQ(copy_destination_under("/", parent.path()), parent / "MOHAA (3)");
}

TEST(DefaultDestination, UnderTheHomesGamesFolder) {
  fakes::TempFolder home, other;
  const auto root = std::filesystem::path("/opt/MOHAA");
  std::map<std::string, std::string> variables;
  // The lambdas hold references, so a change to `variables` or `refusing` takes effect at the next
  // suggest().
  const Environment environment = [&](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  std::set<std::filesystem::path> refusing;
  const WriteProbe probe = [&](const std::filesystem::path& folder) -> records::Result<void, std::error_code> {
    if (refusing.count(folder)) return refused(EACCES);
    return {};
  };
  const auto suggest = [&] { return default_copy_destination(root, environment, probe); };

  EXPECT_EQ(suggest(), std::nullopt);  // neither variable set
  variables["HOME"] = home.path().string();
  EXPECT_EQ(suggest(), home / "Games" / "MOHAA");  // "Games" made by the copy
  variables["USERPROFILE"] = other.path().string();
  // USERPROFILE goes before HOME when both are set.
  EXPECT_EQ(suggest(), other / "Games" / "MOHAA");
  variables["USERPROFILE"] = (other / "missing").string();
  EXPECT_EQ(suggest(), std::nullopt);  // HOME is not tried then
  variables.erase("USERPROFILE");

  home.folder("Games/MOHAA");
  EXPECT_EQ(suggest(), home / "Games" / "MOHAA (2)");
  refusing.insert(home / "Games");
  EXPECT_EQ(suggest(), std::nullopt);
  // `Games` exists and would accept writing, but a refusal by the home folder alone is enough for
  // no suggestion.
  refusing = {home.path()};
  EXPECT_EQ(suggest(), std::nullopt);
  refusing.clear();
  EXPECT_EQ(default_copy_destination("/", environment, probe), home / "Games" / "MOHAA (2)");
}

}  // namespace
}  // namespace platform::installation_copy
