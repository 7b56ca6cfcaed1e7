// What holds the player's own data is the player's alone: the folders the
// program makes are 0700 and the files 0600, whatever the umask lets
// through, while a folder that was already there keeps its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/admin/list.hpp"
#include "app/installed/record.hpp"
#include "app/logs/setup.hpp"
#include "app/servers/remembered.hpp"
#include "app/telemetry/service.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100600
// becomes 0600. A failed stat gives 07777, which no test expects, so a missing file fails the
// comparison.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

struct PrivateWrite {
  const char* name;
  const char* file;  // below the folder the write is given
  std::function<bool(const fs::path& folder)> write;
};

// The file named in each entry must be the one its function creates, because the mode is read from
// that path afterwards. The functions get a folder that may not exist yet and must make it
// themselves.
std::vector<PrivateWrite> private_writes() {
  return {
      {"admin list", "admin-servers.json",
       [](const fs::path& folder) {
         return static_cast<bool>(app::admin::save_list(folder / "admin-servers.json", {}));
       }},
      {"remembered lists", "remembered-servers.json",
       [](const fs::path& folder) {
         const app::servers::RememberedServers store(folder / "remembered-servers.json");
         const std::vector<records::ServerEndpoint> none;
         return static_cast<bool>(app::servers::remember_master_list(store, records::TargetGame::AlliedAssault, none));
       }},
      {"telemetry choice", "telemetry.json",
       [](const fs::path& folder) { return static_cast<bool>(app::telemetry::write_choice(folder, std::nullopt)); }},
      {"install record", "installed-content.json",
       [](const fs::path& folder) {
         return static_cast<bool>(
             app::installed::save(folder / "installed-content.json", app::installed::RecordFile{1, {}}));
       }},
      {"log", "quillmar.log",
       [](const fs::path& folder) {
         // The log comes back as an open descriptor, which the caller has to close; the file stays
         // for the mode check.
         auto fd = app::logs::open_run_log(folder);
         if (!fd) return false;
         ::close(*fd);
         return true;
       }},
  };
}

TEST(PrivateFiles, NewFoldersAndFilesAreThePlayersAlone) {
  // Under 022 a plain 0777 folder would become 0755 and a 0666 file 0644, so 0700 and 0600 show
  // that the code asked for them. The umask belongs to the whole process, hence the saved value.
  const mode_t umask_before = ::umask(022);
  for (const auto& write : private_writes()) {
    SCOPED_TRACE(write.name);
    fakes::TempFolder home;
    // Two levels are missing, so the parent made on the way is checked too.
    const fs::path folder = home / "share/org.quillmar.launcher";
    ASSERT_TRUE(write.write(folder));
    EXPECT_EQ(mode_of(home / "share"), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / write.file), 0600u);
  }
  ::umask(umask_before);
}

TEST(PrivateFiles, AFolderThatIsThereKeepsItsMode) {
  const mode_t umask_before = ::umask(022);
  for (const auto& write : private_writes()) {
    SCOPED_TRACE(write.name);
    fakes::TempFolder home;
    const fs::path folder = home / "shared";
    // The umask affects this call, so the mode is then set outright to 0755, which differs from
    // the 0700 of a new folder.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(write.write(folder));
    EXPECT_EQ(mode_of(folder), 0755u);
    EXPECT_EQ(mode_of(folder / write.file), 0600u);
  }
  ::umask(umask_before);
}

}  // namespace
