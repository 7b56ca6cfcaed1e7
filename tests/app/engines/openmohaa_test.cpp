/*
 * Tests the OpenMoHAA offer book, the install receipt, the failure texts and the two commands that
 * look up a release and install it. The command tests run against a loopback code host and a
 * temporary game folder: a status call puts an offer into the shared book under an id, and a later
 * install call finds the release again by that id. Answers and failures are compared as compact
 * JSON, so the wire form is pinned along with the values. Steps inside a test depend on their
 * order, because the book, the gate and the folder carry state from one step to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engines/openmohaa/commands.hpp"
#include "app/engines/openmohaa/offers.hpp"
#include "app/engines/openmohaa/receipt.hpp"
#include "core/platform/openmohaa/archive.hpp"
#include "records/json/json.hpp"
#include "tests/fakes/bounded_child.hpp"
#include "tests/fakes/code_host_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace app::engines::openmohaa {
namespace {

namespace fs = std::filesystem;
namespace om = core::platform::openmohaa;
using fakes::CodeHostFake;

// Makes a release by hand, without a look-up. The tag must be one that parse_release_tag accepts,
// since its result is dereferenced unchecked.
om::SelectedRelease offered(std::string tag = "v0.82.1") {
  om::SelectedRelease release;
  release.tag_name = tag;
  release.tag = *om::parse_release_tag(tag);
  release.asset_name = "openmohaa-" + tag + "-linux-amd64.zip";
  release.size = 10;
  release.digest[31] = 1;
  release.channel = records::ReleaseChannel::Preview;
  return release;
}

// A value that cannot be written becomes a marker text, so the comparison fails and shows it
// instead of the test stopping on a missing value.
template <class T>
std::string json_of(const T& value) {
  return records::json::write_compact(value).value_or("<unwritable>");
}

TEST(OpenMohaaOffers, IdsKeepTheNewestEight) {
  OfferBook book;
  // Ids start at 0 and go up by one. The nine offers are equal, yet each gets an id of its own, so
  // the ninth gets 8 and id 0 is the one expected to be gone afterwards.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(remember_offer(book, "/g", host::ReleaseTarget::LinuxAmd64, offered()), i);
  const auto amd64 = host::ReleaseTarget::LinuxAmd64;
  EXPECT_EQ(find_offer(book, 0, "/g", amd64).error().detail,
            "the displayed OpenMoHAA offer expired; refresh before installing");
  EXPECT_EQ(find_offer(book, 0, "/g", amd64).error().kind, records::EngineFailureKind::Internal);
  EXPECT_EQ(find_offer(book, 5, "/g", amd64)->release, offered());
  EXPECT_EQ(find_offer(book, 5, "/g", amd64)->offer_id, 5u);  // taken twice, still there
  // The digest has 32 bytes with only the last one set, so its hex text is 31 times 00, which
  // makes 62 zeros, followed by 01.
  EXPECT_EQ(json_of(build_offer(offered(), 8)),
            R"({"offer_id":8,"channel":"preview","version":"v0.82.1","prerelease":false,)"
            R"("asset_name":"openmohaa-v0.82.1-linux-amd64.zip","size":10,"digest":"sha256:)" +
                std::string(62, '0') + R"(01"})");
}

// Takes one folder through the states in order, each step building on the files left by the one
// before. No client program means absent, and a client without a receipt is unknown. Once a
// receipt fits the client, the answer depends on how its release compares with the offered one.
TEST(OpenMohaaReceipt, InstalledBuildStates) {
  fakes::TempFolder game;
  const auto target = host::ReleaseTarget::LinuxAmd64;
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, offered())), R"({"state":"absent"})");
  game.write("openmohaa", "client");
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, offered())), R"({"state":"unknown"})");
  // The client file must be in place first: the receipt is tied to its content, which is why
  // changing the client at the end of this test makes the same receipt unknown.
  ASSERT_TRUE(write_receipt(game.path(), target, offered()));
  const std::string written = fakes::read_file(game / ".quillmar-openmohaa.json");
  // The edits further down rely on this layout: the format field is found by its exact text, and
  // position 1 lies just behind the opening brace.
  EXPECT_TRUE(written.starts_with("{\n  \"format\": 1,\n  \"channel\": \"preview\",\n  \"version\": \"v0.82.1\""));
  EXPECT_TRUE(written.ends_with("\"\n}"));
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, offered())), R"({"state":"current"})");
  // The relation tells how the offered release stands to the installed one, not the other way
  // round: v0.83.0-rc.1 against an installed v0.82.1 is newer, and 0.82.0 is older.
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, offered("v0.83.0-rc.1"))),
            R"({"state":"known_other","channel":"preview","version":"v0.82.1","relation":"newer"})");
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, offered("0.82.0"))),
            R"({"state":"known_other","channel":"preview","version":"v0.82.1","relation":"older"})");
  // The tag stays the same and one digest byte differs, so an equal version is not enough for
  // current; the digest has to match as well.
  auto other_digest = offered();
  other_digest.digest[0] = 9;
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, other_digest)),
            R"({"state":"known_other","channel":"preview","version":"v0.82.1","relation":"same_version"})");

  // A receipt of another format, one past 1 MiB, and a client changed since.
  const std::string receipt = written;
  // Puts the text in place of the receipt and reads the state again. The client file is left as it
  // is, so the answer hangs on the receipt alone.
  auto with = [&](std::string text) {
    game.write(".quillmar-openmohaa.json", text);
    return json_of(read_installed_build(game.path(), target, offered()));
  };
  // The 11 characters replaced are the quoted name, the colon, the space and the digit. The new
  // text has the same length, so only the format number changes.
  std::string format_2 = receipt;
  format_2.replace(format_2.find("\"format\": 1"), 11, "\"format\": 2");
  EXPECT_EQ(with(format_2), R"({"state":"unknown"})");
  // Spaces behind the opening brace keep the JSON valid, so the size is the only thing wrong with
  // this receipt. With max_receipt_bytes of them added, the text is over the limit by its own
  // former length.
  std::string padded = receipt;
  padded.insert(1, std::string(max_receipt_bytes, ' '));
  EXPECT_EQ(with(padded), R"({"state":"unknown"})");
  // Putting the first text back gives current again, which shows that the two unknown answers came
  // from the receipt and not from anything else left in the folder.
  EXPECT_EQ(with(receipt), R"({"state":"current"})");
  game.write("openmohaa", "changed");
  EXPECT_EQ(json_of(read_installed_build(game.path(), target, offered())), R"({"state":"unknown"})");
  EXPECT_EQ(client_program_name(host::ReleaseTarget::WindowsX64), "openmohaa.exe");
}

// A pipe named like the client or the receipt never stalls the reader.
TEST(OpenMohaaReceipt, PipesAreNeverWaitedOn) {
  // The client and its receipt are written as plain files first, then one of the two is swapped
  // for a pipe, so the other one stays valid. Opening a pipe for reading normally blocks until a
  // writer comes, and here none ever does.
  for (const char* pipe_name : {"openmohaa", ".quillmar-openmohaa.json"}) {
    fakes::TempFolder game;
    game.write("openmohaa", "client");
    ASSERT_TRUE(write_receipt(game.path(), host::ReleaseTarget::LinuxAmd64, offered()));
    fs::remove(game / pipe_name);
    ASSERT_EQ(::mkfifo((game / pipe_name).c_str(), 0644), 0);
    // The read runs in a bounded child process, so a reader that blocks fails this test and does
    // not hang the whole run. Any state but current passes; which one it is stays open.
    const auto outcome = fakes::run_bounded_in_child([&] {
      const auto build = read_installed_build(game.path(), host::ReleaseTarget::LinuxAmd64, offered());
      return !std::holds_alternative<records::InstalledCurrent>(build);
    });
    EXPECT_EQ(outcome, "passed") << pipe_name;
  }
}

// Stands in for the host's process list: a test sets the names of the programs that run, and by
// default none do.
class Processes final : public host::ProcessList {
 public:
  std::vector<std::string> names;
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override { return names; }
};

// Gives failures a JSON shape so that status() and install() can return one string either way. The
// detail goes in unescaped and is therefore compared as it stands.
std::string failure_json(const records::OpenMohaaFailure& failure) {
  return R"({"kind":")" + std::string(records::wire_name(failure.kind)) + R"(","detail":")" + failure.detail + "\"}";
}

// The two commands against the loopback code host, on a fixture folder.
struct Commands : ::testing::Test {
  // Members are initialised in the order written here: host and temp come first because game and
  // ca are made from them, and archive must be filled before the constructor body publishes it.
  // services holds pointers to profile and processes, so these have to live as long as it is used.
  CodeHostFake host;
  fakes::TempFolder temp;
  fs::path game = temp.folder("games/mohaa");
  std::string ca = temp.write("ca.pem", host.ca_pem()).string();
  host::HostProfile profile = host::linux_profile({"x86_64", {}, std::nullopt});
  Processes processes;
  asio::thread_pool pool{2};
  OfferBook book;
  EngineInstallGate gate;
  std::vector<records::DownloadProgress> events;
  std::vector<InstallReport::Phase> reports;
  OpenMohaaServices services;
  // Two entries, hence the file count of 2 in the outcomes below. Mode 0100755 is the regular-file
  // bit with permissions 0755, which the installed client is expected to keep.
  std::vector<std::uint8_t> archive = fakes::zip_bytes(
      {{"openmohaa", "ELF", ZIP_CM_DEFLATE, 0100755}, {"main/zpak.pk3", "pak", ZIP_CM_STORE, 0100644}});

  Commands() {
    temp.folder("games/mohaa/main");
    services.blocking = pool.get_executor();
    // Look-ups go to the loopback host, and ca is the path of the certificate file written from
    // that same host.
    services.client = {host.base_address(), "https://github.com/openmoh/openmohaa", ca};
    services.profile = &profile;
    services.processes = &processes;
    services.progress = [this](const records::DownloadProgress& p) { events.push_back(p); };
    services.report = [this](const InstallReport& r) { reports.push_back(r.phase); };
    host.set_asset("o.zip", {std::string(archive.begin(), archive.end())});
    publish();
  }
  // Announces the archive with its true size and SHA-256, so that a download of it fits the offer.
  // A test that made the look-up fail calls this again to bring the good answer back.
  void publish() {
    host.set_latest(200, CodeHostFake::release_json(
                             "v0.82.1", {{"openmohaa-0.82.1-linux-amd64.zip", host.asset_url("o.zip"), archive.size(),
                                          om::fmt_sha256_digest(om::sha256_bytes(archive))}}));
  }
  // Drives one coroutine to its end on a fresh io_context. run() returns when no work is left, so
  // the future is ready by then, and an exception from the coroutine comes out of get().
  template <class T>
  T run(asio::awaitable<T> work) {
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(work), asio::use_future);
    context.run();
    return future.get();
  }
  // A look-up that finds a release also leaves an offer in book under the next free id, which is
  // what install() has to be given.
  std::string status() {
    auto answer = run(openmohaa_status(services, game.string(), records::ReleaseChannel::Stable, book));
    return answer ? json_of(*answer) : failure_json(answer.error());
  }
  std::string install(std::uint64_t id) {
    auto answer = run(install_openmohaa(services, game.string(), id, gate, book));
    return answer ? json_of(*answer) : failure_json(answer.error());
  }
};

TEST_F(Commands, StatusThenInstallThenUpdate) {
  // This is the first look-up on a fresh book, so the offer has id 0. The second status call in
  // this test gets id 1.
  EXPECT_EQ(status(), R"({"availability":"available","target":"linux_amd64","installed_build":{"state":"absent"},)"
                      R"("activity":{"state":"confirmed_stopped","running":[]},"package":{"offer_id":0,)"
                      R"("channel":"stable","version":"v0.82.1","prerelease":false,)"
                      R"("asset_name":"openmohaa-0.82.1-linux-amd64.zip","size":)" +
                          std::to_string(archive.size()) + R"(,"digest":")" +
                          om::fmt_sha256_digest(om::sha256_bytes(archive)) + R"("}})");
  const std::string installed = install(0);
  EXPECT_NE(installed.find(R"("outcome":{"outcome":"installed","files":2})"), std::string::npos) << installed;
  EXPECT_NE(installed.find(R"("installed_build":{"state":"current"})"), std::string::npos) << installed;
  EXPECT_EQ(reports, (std::vector{InstallReport::Phase::Started, InstallReport::Phase::Completed}));
  // How many events there are depends on how the transfer is split up, so only a lower bound is
  // set, but the last one must have reached the full size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back().received, archive.size());
  struct ::stat st {};
  ASSERT_EQ(::stat((game / "openmohaa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(fs::exists(game / ".quillmar-openmohaa.json"));

  // Installed now: the same offer updates; a running client defers it.
  EXPECT_NE(status().find(R"("installed_build":{"state":"current"})"), std::string::npos);
  // A running client leads to a successful answer whose outcome is deferred, not to a failure.
  processes.names = {"openmohaa"};
  EXPECT_NE(install(1).find(R"("outcome":{"outcome":"deferred","reason":"client_running"})"), std::string::npos);
  processes.names = {};
  // The same id works again because a deferred install leaves its offer in the book. Both files
  // exist by now, so replaced equals files.
  EXPECT_NE(install(1).find(R"("outcome":{"outcome":"updated","files":2,"replaced":2})"), std::string::npos);
}

TEST_F(Commands, RefusalsAndTheGate) {
  // No look-up has run yet, so id 0 is unknown, which is told in the same words as an expired
  // offer.
  EXPECT_EQ(install(0),
            R"({"kind":"internal","detail":"the displayed OpenMoHAA offer expired; refresh before installing"})");
  ASSERT_NE(status().find("available"), std::string::npos);

  // Whoever holds the gate, the refusal names the right install, and the
  // running install's cancel flag is left alone.
  book.cancel_requested = true;
  gate.holder = EngineInstall::Reborn;
  EXPECT_EQ(install(0), R"({"kind":"internal","detail":"another engine install is already running"})");
  gate.holder = EngineInstall::Openmohaa;
  EXPECT_EQ(install(0), R"({"kind":"internal","detail":"an OpenMoHAA install is already running"})");
  EXPECT_TRUE(book.cancel_requested);
  gate.holder = EngineInstall::None;

  // A cancel before the install is forgotten; the offer belongs to its folder.
  EXPECT_NE(install(0).find("installed"), std::string::npos);
  // The gate must be free after a finished install, or every later one would be refused.
  EXPECT_EQ(gate.holder, EngineInstall::None);
  // Takes id 1, as the look-up above took id 0, but files the offer under another folder.
  remember_offer(book, "/elsewhere", host::ReleaseTarget::LinuxAmd64, offered());
  EXPECT_EQ(install(1),
            R"({"kind":"internal","detail":"the displayed OpenMoHAA offer does not belong to this game folder"})");

  host.set_latest(404, "{}");
  EXPECT_EQ(status(), R"({"kind":"unreachable","detail":"GitHub returned HTTP 404"})");
  // Once the folder's look-up failed, an unknown offer says why there is none.
  EXPECT_EQ(install(7), R"({"kind":"unreachable","detail":"the OpenMoHAA release look-up failed: GitHub returned )"
                        R"(HTTP 404; refresh before installing"})");
  // The redirect leads to a file address, which the client must refuse. status() answers with the
  // short text, while the later install also gives the cause. Its start and end are checked apart,
  // so what may stand between them is not pinned.
  host.set_latest_redirect("file:///etc/passwd");
  EXPECT_EQ(status(), R"({"kind":"unreachable","detail":"GitHub request failed"})");
  const std::string redirected = install(7);
  EXPECT_TRUE(redirected.starts_with(R"({"kind":"unreachable","detail":"the OpenMoHAA release look-up failed: GitHub )"
                                     R"(request failed: a redirect led to an address that is not http or https)"))
      << redirected;
  EXPECT_TRUE(redirected.ends_with(R"(; refresh before installing"})")) << redirected;
  // Id 1 is still in the book, so its own refusal wins over the remembered look-up failure.
  EXPECT_NE(install(1).find("does not belong to this game folder"), std::string::npos) << "a known offer is itself";
  // A look-up that answers again forgets the failure.
  host.set_latest_redirect("");
  publish();
  ASSERT_NE(status().find("available"), std::string::npos);
  EXPECT_EQ(install(7),
            R"({"kind":"internal","detail":"the displayed OpenMoHAA offer expired; refresh before installing"})");
  services.client.code_api = "ftp://nowhere";
  EXPECT_EQ(status(), R"({"kind":"unreachable","detail":"could not configure GitHub client"})");

  const auto arm = host::linux_profile({"riscv64", {}, std::nullopt});
  services.profile = &arm;
  // The client address is still the unusable one from the step before, so this answer shows that
  // the host is judged before the client is set up. For status() an unsupported host is a normal
  // answer; for install() it is a failure.
  EXPECT_EQ(status(), R"({"availability":"unsupported","os":"linux","architecture":"riscv64"})");
  EXPECT_EQ(install(0),
            R"({"kind":"no_asset_for_host","detail":"OpenMoHAA publishes no supported archive for linux/riscv64"})");
}

TEST(OpenMohaaFailures, PermissionNamesThePath) {
  const auto profile = host::linux_profile({"x86_64", {}, std::nullopt});
  // A denied permission is turned into advice that names the host's system and the path. Another
  // cause, such as the full disk below, keeps the plain form with the path and the system's own
  // message.
  const auto denied = om::OpenMohaaError::at_path(om::OpenMohaaError::Kind::Filesystem, "/games",
                                                  std::make_error_code(std::errc::permission_denied));
  const auto failure = failure_from_error(denied, profile);
  EXPECT_EQ(failure.kind, records::EngineFailureKind::Filesystem);
  EXPECT_EQ(failure.detail, profile.system_subject +
                                " protects /games, so Quillmar cannot change files there. Make a writable copy of "
                                "the game folder first.");
  const auto full = om::OpenMohaaError::at_path(om::OpenMohaaError::Kind::Filesystem, "/games",
                                                std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(failure_from_error(full, profile).detail, "filesystem operation failed at /games: No space left on device");
}

}  // namespace
}  // namespace app::engines::openmohaa
