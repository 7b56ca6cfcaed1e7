// Each long operation run in a child and killed (SIGKILL) at random moments,
// at least 20 times, then run once more to its end: nothing that a killed
// run made under a temporary name may be left beside what the operations
// are meant to leave. Judged only by what is on disk: a kill that comes
// early or late still counts, and the delays time nothing.
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/join/content/installers.hpp"
#include "core/platform/openmohaa/archive.hpp"
#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/package/download.hpp"
#include "core/platform/package/package.hpp"
#include "host/atomic_file.hpp"
#include "platform/engine/overlay.hpp"
#include "platform/engine/switching.hpp"
#include "platform/installation_copy/copy.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int wanted_kills = 20;
constexpr int most_tries = 120;
// A kill lands within this much of a run's measured length (bounded).
constexpr auto longest_delay = std::chrono::milliseconds(1500);
constexpr auto shortest_span = std::chrono::milliseconds(5);

// Runs `operation` in a child to its end; how long that took, or none when
// it did not end well (bounded by an alarm).
std::optional<Clock::duration> run_whole(const std::function<bool()>& operation) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::alarm(60);
    ::_exit(operation() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Clock::now() - start;
}

// A loopback server run in a child process of its own. This process then
// forks the operations while it has no other thread: a child forked while
// another thread holds a lock (the allocator's, under the sanitizers) may wait
// on it for ever.
struct ServerProcess {
  pid_t pid = -1;
  std::string address;
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
  }
};

// Starts `start` (which starts a server and gives its base address) in a
// child that lives until the test ends; the address, or empty after 60 s.
void serve_elsewhere(ServerProcess& server, const std::function<std::string()>& start) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  server.pid = ::fork();
  if (server.pid == 0) {
    ::close(ends[0]);
    ::alarm(600);
    const std::string line = start() + "\n";
    if (::write(ends[1], line.data(), line.size()) < 0) ::_exit(1);
    ::close(ends[1]);
    for (;;) ::pause();
  }
  ::close(ends[1]);
  if (server.pid < 0) {
    ::close(ends[0]);
    return;
  }
  const auto until = Clock::now() + std::chrono::seconds(60);
  char c = 0;
  while (Clock::now() < until && ::read(ends[0], &c, 1) == 1 && c != '\n') server.address.push_back(c);
  ::close(ends[0]);
}

// Runs `operation` in a child and kills it after `delay`; true when the
// kill ended it (rather than its own end).
bool run_and_kill(const std::function<bool()>& operation, Clock::duration delay) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::alarm(60);
    ::_exit(operation() ? 0 : 1);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Kills `operation` at random moments until it was killed `wanted_kills`
// times (at most `most_tries` runs); gives the number of kills. The moments
// fall within the measured run's length; a run that ends before its kill
// was shorter than that (the measured one met a busy moment), so the span
// shrinks to its delay.
int kill_repeatedly(const std::function<bool()>& operation) {
  const auto measured = run_whole(operation);
  EXPECT_TRUE(measured) << "the operation does not end well on its own";
  if (!measured) return 0;
  auto span = std::clamp<Clock::duration>(*measured, shortest_span, longest_delay);
  std::mt19937_64 random(std::random_device{}());
  int kills = 0;
  for (int i = 0; i < most_tries && kills < wanted_kills; ++i) {
    std::uniform_int_distribution<std::int64_t> pick(
        0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    const Clock::duration delay = std::chrono::microseconds(pick(random));
    if (run_and_kill(operation, delay)) {
      ++kills;
    } else {
      span = std::max<Clock::duration>(delay, shortest_span);
    }
  }
  return kills;
}

// Every name below `root`, relative, sorted.
std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.push_back(fs::relative(it->path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string bytes_of(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(random());
  return bytes;
}

constexpr std::size_t mib = 1024 * 1024;

// The run that is measured may meet a busy machine and take far longer than
// those after it: the kills still land.
TEST(KilledOperations, KillsLandWhenTheRunsGetShorterThanTheMeasuredOne) {
  fakes::TempFolder folder;
  const auto measured = folder / "measured";
  const int kills = kill_repeatedly([&] {
    const bool first = !fs::exists(measured);
    if (first) folder.write("measured", "");
    std::this_thread::sleep_for(first ? std::chrono::milliseconds(600) : std::chrono::milliseconds(20));
    return true;
  });
  EXPECT_GE(kills, wanted_kills);
}

TEST(KilledOperations, AtomicWritesLeaveOnlyTheirTarget) {
  fakes::TempFolder folder;
  const auto target = folder / "state.json";
  const std::string contents = bytes_of(16 * mib, 1);
  // Half the runs on the named route, as where files cannot be made unnamed.
  struct Named : host::FileOps {
    int open_unnamed(const fs::path&, unsigned) override {
      errno = EOPNOTSUPP;
      return -1;
    }
  };
  for (const bool named : {false, true}) {
    const int kills = kill_repeatedly([&] {
      Named named_ops;
      host::FileOps& ops = named ? named_ops : host::system_file_ops();
      return static_cast<bool>(host::replace_file_atomically(target, contents, 0644, ops));
    });
    EXPECT_GE(kills, wanted_kills);
  }
  ASSERT_TRUE(host::replace_file_atomically(target, "last"));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state.json"});
  EXPECT_EQ(fakes::read_file(target), "last");
}

TEST(KilledOperations, GameFolderCopiesLeaveOnlyFinishedCopies) {
  fakes::TempFolder base;
  base.write("MOHAA/mohaa.exe", bytes_of(mib, 2));
  base.write("MOHAA/main/pak0.pk3", bytes_of(12 * mib, 3));
  for (int i = 0; i < 40; ++i) base.write("MOHAA/main/sound/" + std::to_string(i) + ".wav", bytes_of(64 * 1024, 4 + i));
  const auto source = base / "MOHAA";
  auto copy = [&](const fs::path& destination) {
    std::atomic<bool> cancel{false};
    return static_cast<bool>(platform::installation_copy::copy_installation(source, destination, cancel, {}));
  };
  // Each run (a child of its own) copies to a new place.
  EXPECT_GE(kill_repeatedly([&] { return copy(base / ("copy-" + std::to_string(::getpid()))); }), wanted_kills);
  ASSERT_TRUE(copy(base / "final"));
  // Finished copies (and a copy killed once it was moved into place, which
  // keeps its marker) have the names asked for; nothing else is there.
  for (const auto& name : names_in(base.path()))
    EXPECT_TRUE(name == "MOHAA" || name == "final" || name.starts_with("copy-")) << name;
  EXPECT_EQ(tree_of(base / "final"), tree_of(source));
}

std::string digest_of(std::string_view text) {
  return core::platform::package::sha256_hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(KilledOperations, RebornOverlaysAndSwitchesLeaveOnlyProgramsAndTheirStashes) {
  using namespace platform::engine;
  const std::string original_main = bytes_of(12 * mib, 10);
  const std::string original_spearhead = bytes_of(12 * mib, 11);
  const std::string reborn_main = bytes_of(12 * mib, 12);
  const std::string reborn_spearhead = bytes_of(12 * mib, 13);
  core::platform::reborn::RebornPins pins;
  pins.raw_host = "raw.example.test";
  pins.source_commit = std::string(40, 'c');
  for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
  pins.program_digests = {digest_of(reborn_main), digest_of(reborn_spearhead), std::string(64, 'd')};
  const core::platform::reborn::RebornPackages packages(std::move(pins));
  auto overlay_file = [](std::string name, const std::string& text) {
    return core::platform::reborn::OverlayFile{std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()),
                                               digest_of(text)};
  };
  const std::vector<core::platform::reborn::OverlayFile> files{overlay_file("MOHAA.exe", reborn_main),
                                                               overlay_file("moh_spearhead.exe", reborn_spearhead)};
  const EngineCapabilities engines{EnginePlatform::Linux,
                                   {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}};
  const RunningPrograms clear{RunningPrograms::Verdict::Clear, {}};

  fakes::TempFolder game;
  game.write("MOHAA.exe", original_main);
  game.write("moh_spearhead.exe", original_spearhead);
  game.write("main/pak0.pk3", "pak");
  auto overlay = [&] {
    return static_cast<bool>(apply_engine_overlay(game.path(), packages.package(1), files, clear, engines, packages));
  };
  auto switch_to = [&](EngineChoice engine) {
    return static_cast<bool>(switch_engine(game.path(), engine, clear, engines, packages));
  };

  // The overlay, then switches both ways, each killed at random moments.
  EXPECT_GE(kill_repeatedly(overlay), wanted_kills);
  ASSERT_TRUE(overlay());
  EXPECT_GE(kill_repeatedly([&] { return switch_to(EngineChoice::Original) && switch_to(EngineChoice::Reborn); }),
            wanted_kills);
  ASSERT_TRUE(overlay());
  ASSERT_TRUE(switch_to(EngineChoice::Original));

  EXPECT_EQ(tree_of(game.path()),
            (std::vector<std::string>{
                ".quillmar-engines", ".quillmar-engines/original", ".quillmar-engines/original/MOHAA.exe",
                ".quillmar-engines/original/moh_spearhead.exe", ".quillmar-engines/reborn",
                ".quillmar-engines/reborn/MOHAA.exe", ".quillmar-engines/reborn/moh_spearhead.exe",
                ".quillmar-engines/state.json", "MOHAA.exe", "main", "main/pak0.pk3", "moh_spearhead.exe"}));
  // The stash holds the originals whole: a killed stash copy never stands
  // in for one.
  EXPECT_TRUE(fakes::read_file(game / ".quillmar-engines/original/MOHAA.exe") == original_main);
  EXPECT_TRUE(fakes::read_file(game / "MOHAA.exe") == original_main);
  EXPECT_TRUE(fakes::read_file(game / "moh_spearhead.exe") == original_spearhead);
}

// The archive downloaded from a slow loopback host into a staging folder of
// the test's own, then installed: a kill during the download leaves only an
// unlocked staging folder, which the next download sweeps.
TEST(KilledOperations, OpenMohaaDownloadsAndInstallsLeaveOnlyTheReleasesFiles) {
  using namespace core::platform::openmohaa;
  std::vector<fakes::ZipEntry> entries{{"openmohaa", bytes_of(16 * mib, 20), ZIP_CM_STORE, 0100755}};
  for (int i = 0; i < 30; ++i)
    entries.push_back({"main/zpak" + std::to_string(i) + ".pk3", bytes_of(256 * 1024, 21 + i), ZIP_CM_STORE, 0100644});
  const auto zipped = fakes::zip_bytes(entries);
  ASSERT_FALSE(zipped.empty());
  const std::string archive(zipped.begin(), zipped.end());
  SelectedRelease release;
  release.tag_name = "v0.82.1";
  release.size = archive.size();
  release.digest = sha256_bytes(zipped);

  using Reply = fakes::ContentFake::Reply;
  ServerProcess fake;
  serve_elsewhere(fake, [&archive] {
    // Kept until the child is killed.
    auto* server = new fakes::ContentFake([&archive](const fakes::ContentFake::Request&) {
      Reply reply;
      for (std::size_t at = 0; at < archive.size(); at += 256 * 1024)
        reply.chunks.push_back(archive.substr(at, 256 * 1024));
      reply.pace = std::chrono::milliseconds(2);
      return reply;
    });
    return server->base_address();
  });
  ASSERT_FALSE(fake.address.empty()) << "the archive server did not start";

  fakes::TempFolder temp, staging;
  const auto game = temp.folder("games/mohaa");
  temp.folder("games/mohaa/main");
  auto install = [&] {
    host::http::ClientSettings settings;
    settings.user_agent = "Quillmar/0.1";
    settings.total_timeout = std::chrono::seconds(50);
    auto client = host::http::Client::create(settings);
    if (!client) return false;
    asio::io_context context;
    asio::thread_pool blocking(1);
    std::atomic<bool> cancel{false};
    auto future = asio::co_spawn(
        context,
        core::platform::package::download_package(blocking.get_executor(), *client, fake.address + "/openmohaa.zip",
                                                  archive.size(), max_asset_bytes, {}, cancel, staging.path()),
        asio::use_future);
    context.run();
    auto downloaded = future.get();
    if (!downloaded) return false;
    const ArchiveFile file{downloaded->path(), downloaded->size, downloaded->sha256};
    return static_cast<bool>(install_release(release, file, game, ClientActivity::ConfirmedStopped));
  };
  EXPECT_GE(kill_repeatedly(install), wanted_kills);
  ASSERT_TRUE(install());

  EXPECT_TRUE(names_in(staging.path()).empty()) << ::testing::PrintToString(names_in(staging.path()));
  EXPECT_EQ(names_in(temp / "games"), std::vector<std::string>{"mohaa"});
  std::vector<std::string> expected{"main", "openmohaa"};
  for (int i = 0; i < 30; ++i) expected.push_back("main/zpak" + std::to_string(i) + ".pk3");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree_of(game), expected);
}

using core::content::trovanex::Md5;
Md5 md5_of(std::string_view bytes) {
  Md5 digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

// The server's own packages over a slow loopback host, staged in a
// temporary folder of the test's own.
TEST(KilledOperations, ServerFileInstallsLeaveOnlyPackagesAndTheirRecord) {
  fakes::TempFolder tmp, game, data;
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old_tmpdir ? std::optional<std::string>(old_tmpdir) : std::nullopt;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);

  const auto zipped = fakes::zip_bytes(
      {{"maps/dm/dock.bsp", session_tests::bsp(5)}, {"textures/noise.bin", bytes_of(2 * mib, 30), ZIP_CM_STORE}});
  const std::string package(zipped.begin(), zipped.end());
  using Reply = fakes::ContentFake::Reply;
  ServerProcess fake;
  serve_elsewhere(fake, [&package] {
    // Kept until the child is killed.
    auto* server = new fakes::ContentFake([&package](const fakes::ContentFake::Request&) {
      Reply reply;
      for (std::size_t at = 0; at < package.size(); at += 64 * 1024)
        reply.chunks.push_back(package.substr(at, 64 * 1024));
      reply.pace = std::chrono::milliseconds(2);
      return reply;
    });
    return server->base_address();
  });
  ASSERT_FALSE(fake.address.empty()) << "the package server did not start";
  const auto main = game.folder("main");
  app::join::content::InstallEnvironment environment;
  environment.record = data / "installed-content.json";
  environment.sleep = [](core::retry::Delay, core::retry::CancelSignal&) { return true; };
  auto install = [&] {
    app::join::TrovanexPreview preview;
    preview.url = fake.address + "/list.txt";
    // A fresh name each run (a child of its own), so that each run downloads.
    const std::string name = "pkg" + std::to_string(::getpid()) + ".pk3";
    preview.entries = {{"Package", md5_of(package), fake.address + "/" + name}};
    auto done = app::join::content::install_server_packages_now({main}, main, preview, environment);
    return done && done->failures.empty();
  };
  EXPECT_GE(kill_repeatedly(install), wanted_kills);
  ASSERT_TRUE(install());

  EXPECT_TRUE(names_in(tmp.path()).empty()) << ::testing::PrintToString(names_in(tmp.path()));
  for (const auto& name : names_in(main))
    EXPECT_TRUE(name.starts_with("pkg") && name.find(".pk3") != std::string::npos) << name;
  EXPECT_EQ(names_in(data.path()), std::vector<std::string>{"installed-content.json"});

  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
