/*
 * Installs packages over HTTP from a fake server into temporary folders, through two entry points:
 * one for the packages a server lists, one for map candidates from the catalogue. A package is
 * downloaded into a staging folder, checked, placed in the game folder and entered in the record
 * of installed content. One that fails becomes an entry in the outcome's failures while the others
 * go on. Progress arrives as JSON events, which the fixture shortens to one-line summaries.
 */
#include "app/join/content/installers.hpp"

#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>

#include "app/installed/record.hpp"
#include "app/installed/removal.hpp"
#include "core/content/staged_download.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/app/session/session_fixture.hpp"
#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fakes/zip_bytes.hpp"

namespace app::join::content {
namespace {

namespace fs = std::filesystem;
using core::content::trovanex::Md5;
using core::content::trovanex::TrovanexEntry;
using fakes::ContentFake;
using Reply = ContentFake::Reply;

// A package holding one map whose header carries `checksum`.
std::string package(const std::string& map, char checksum) {
  // package("dm/dock", 5) holds maps/dm/dock.bsp alone, and it is this 5 that a published checksum
  // is compared with.
  const auto bytes = fakes::zip_bytes({{"maps/" + map + ".bsp", session_tests::bsp(checksum)}});
  return std::string(bytes.begin(), bytes.end());
}

// Digests the very bytes the fake server sends, so an entry built with it passes the check. An
// entry that should fail gets the digest of other bytes.
Md5 md5_of(std::string_view bytes) {
  Md5 digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file reads as an empty string, so a comparison with non-empty content also proves that
// the file is there.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "<filename> <index>/<of> <phase>[ <received>]" for each event.
std::string summary(const std::string& json) {
  static const std::regex shape(
      R"re(\{"map":"[^"]*","filename":"([^"]*)","index":(\d+),"of":(\d+),"phase":"(\w+)"(,"received":(\d+))?.*)re");
  std::smatch m;
  // An event of another form is kept with a prefix instead of dropped, so it shows up in the
  // failed comparison. The total is swallowed by the end of the pattern; a test that cares about
  // it reads jsons.
  if (!std::regex_match(json, m, shape)) return "unreadable " + json;
  std::string out = m[1].str() + " " + m[2].str() + "/" + m[3].str() + " " + m[4].str();
  if (m[6].matched) out += " " + m[6].str();
  return out;
}

// The staging folders live in a temporary folder of the test's own
// ($TMPDIR), so that each call's folder can be seen and its removal checked.
class Installers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable belongs to the whole process, so its old value is kept for TearDown, which
    // restores it or unsets it if there was none.
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    environment.emit = [this](std::string event, std::string json) {
      EXPECT_EQ(event, "quillmar://install");
      // Both vectors are filled under one lock, so entries at the same index describe the same
      // event.
      std::lock_guard lock(mutex);
      events.push_back(summary(json));
      jsons.push_back(json);
    };
    environment.record = data / "installed-content.json";
    // Retry delays are noted down and not waited for, so an empty waits at the end shows that
    // nothing was retried.
    environment.sleep = [this](core::retry::Delay delay, core::retry::CancelSignal&) {
      waits.push_back(delay);
      return true;
    };
    // A fixed clock makes the suffix of a file that is moved aside predictable:
    // .replaced-1700000000.
    environment.unix_seconds = [] { return std::int64_t{1700000000}; };
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The staging folder a call made, as seen while it runs.
  void note_staging() {
    // The fake server's handler calls this while a download is under way, which is when the
    // staging folder exists. Masking with 0777 keeps the permission bits and drops those for the
    // file type.
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
      struct stat st {};
      ::stat(entry.path().c_str(), &st);
      staging_seen.emplace_back(entry.path().filename().string(), st.st_mode & 0777);
    }
  }

  fakes::TempFolder tmp, game, data_root;
  // Members are initialised in declaration order, so this must stay below data_root.
  fs::path data = data_root.path();
  InstallEnvironment environment;
  std::mutex mutex;
  std::vector<std::string> events, jsons;
  std::vector<core::retry::Delay> waits;
  std::vector<std::pair<std::string, unsigned>> staging_seen;
  std::optional<std::string> saved_;
};

// ------------------------------------------------------------ server files

TEST_F(Installers, ServerFilesEachPackageFailsAloneAndTheRestAreInstalledAndRecorded) {
  const std::string dock = package("dm/dock", 5);
  // /gone.pk3 fails on its status before any body is accepted. /bad.pk3 sends a million bytes that
  // do not have the entry's digest, so it produces progress first and fails at the check. Other
  // targets get the good package.
  ContentFake fake([&](const ContentFake::Request& r) {
    note_staging();
    if (r.target == "/gone.pk3") return Reply::text("no", 404);
    return Reply::text(r.target == "/bad.pk3" ? std::string(1'000'000, 'x') : dock);
  });
  const auto main = game.folder("main");
  const auto base = fake.base_address();
  TrovanexPreview preview;
  preview.url = base + "/list.txt";
  // Dock.pk3 and dock.PK3 differ in letter case alone and count as one package, so four entries
  // give a total of 3, with indexes 0 to 2.
  preview.entries = {
      TrovanexEntry{"Gone", md5_of("x"), base + "/gone.pk3"},
      TrovanexEntry{"Bad", md5_of(dock), base + "/bad.pk3"},
      TrovanexEntry{"Dock", md5_of(dock), base + "/Dock.pk3"},
      TrovanexEntry{"Dock again", md5_of(dock), base + "/dock.PK3"},
  };
  auto outcome = install_server_packages_now({main}, main, preview, environment);
  ASSERT_TRUE(outcome) << outcome.error().message;

  EXPECT_EQ(outcome->installed, std::vector<fs::path>{main / "Dock.pk3"});
  EXPECT_EQ(read_file(main / "Dock.pk3"), dock);
  ASSERT_EQ(outcome->failures.size(), 2u);
  EXPECT_EQ(outcome->failures[0].map, "Gone");
  EXPECT_EQ(outcome->failures[0].reason, "Trovanex download returned HTTP 404");
  EXPECT_EQ(outcome->failures[0].stage, MapFailureStage::Download);
  EXPECT_EQ(outcome->failures[0].error, MapDownloadError::HttpNotFound);
  EXPECT_EQ(outcome->failures[1].map, "Bad");
  EXPECT_EQ(outcome->failures[1].error, MapDownloadError::Corrupt);
  // The large body is reported at its start and then at most once per
  // 256 KiB, however the transport cuts it; its end is not reported.
  std::vector<std::uint64_t> bad_steps;
  // The predicate both collects and removes the progress steps, whose number varies, and leaves a
  // list that can be compared as a whole. The prefix is 24 characters long, so substr(24) is the
  // byte count.
  std::erase_if(events, [&](const std::string& e) {
    if (!e.starts_with("bad.pk3 1/3 downloading ")) return false;
    bad_steps.push_back(std::stoull(e.substr(24)));
    return true;
  });
  ASSERT_FALSE(bad_steps.empty());
  EXPECT_EQ(bad_steps[0], 0u);
  EXPECT_GE(bad_steps.size(), 2u);
  // 1,000,000 / 262,144 is about 3.8, so at most three full steps can follow the report at 0.
  EXPECT_LE(bad_steps.size(), 4u);
  for (std::size_t i = 1; i < bad_steps.size(); ++i) EXPECT_GE(bad_steps[i], bad_steps[i - 1] + 262144);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "gone.pk3 0/3 failed",
                        "bad.pk3 1/3 failed",
                        "Dock.pk3 2/3 downloading 0",
                        "Dock.pk3 2/3 confirming",
                        "Dock.pk3 2/3 installed",
                    }));
  // Entries were removed from events but not from jsons, so this counts from the end: the last
  // three are Dock's downloading, confirming and installed.
  EXPECT_EQ(jsons[jsons.size() - 3],
            "{\"map\":\"Dock\",\"filename\":\"Dock.pk3\",\"index\":2,\"of\":3,\"phase\":\"downloading\","
            "\"received\":0,\"total\":" +
                std::to_string(dock.size()) + "}");
  // Three requests for three distinct names, and no waits, show that neither the 404 nor the
  // digest mismatch led to a second attempt.
  EXPECT_EQ(fake.requests().size(), 3u);
  EXPECT_TRUE(waits.empty());

  const auto items = installed::load(*environment.record);
  ASSERT_EQ(items.size(), 1u);
  // Server packages are recorded with id 0, whereas catalogue candidates keep their own ids, such
  // as 1 and 9 in a later test.
  EXPECT_EQ(items[0].id, 0u);
  EXPECT_EQ(items[0].title, "Dock");
  EXPECT_EQ(items[0].path, main / "Dock.pk3");

  // One private staging folder, gone when the call ended.
  ASSERT_FALSE(staging_seen.empty());
  EXPECT_TRUE(core::content::is_staging_folder_name(staging_seen[0].first)) << staging_seen[0].first;
  EXPECT_EQ(staging_seen[0].second, 0700u);
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST_F(Installers, ServerFilesAFailedListIsOneFailureAndNothingElse) {
  TrovanexPreview preview;
  // non_result carries the reason why the list could not be read. The call itself still succeeds,
  // and the reason becomes a single failure at the Manifest stage with no event sent.
  preview.non_result = "Trovanex HTTP request failed";
  auto outcome = install_server_packages_now({game.path()}, game.path(), preview, environment);
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->failures.size(), 1u);
  EXPECT_EQ(outcome->failures[0].map, "Server download list");
  EXPECT_EQ(outcome->failures[0].reason, "Trovanex HTTP request failed");
  EXPECT_EQ(outcome->failures[0].stage, MapFailureStage::Manifest);
  EXPECT_EQ(outcome->failures[0].error, MapDownloadError::Unknown);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST_F(Installers, ServerFilesInPlaceAreNotFetched) {
  const std::string dock = package("dm/dock", 5);
  ContentFake fake([&](const ContentFake::Request&) { return Reply::text(dock); });
  // The file on disk and the entry agree in digest and differ in name by letter case alone, so
  // nothing is requested, reported or listed as installed.
  game.write("main/dock.pk3", dock);
  TrovanexPreview preview;
  preview.entries = {TrovanexEntry{"Dock", md5_of(dock), fake.base_address() + "/DOCK.pk3"}};
  auto outcome = install_server_packages_now({game / "main"}, game / "main", preview, environment);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->installed.empty());
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fake.requests().empty());
}

// A server's list may name the game's own package with another digest: the
// file the program did not install is kept beside the new one under a name
// the game does not load; one the record holds as ours is replaced.
TEST_F(Installers, ServerFilesMoveAsideAFileTheRecordDoesNotHold) {
  servers_tests::LogCapture log;
  const std::string theirs = package("dm/dock", 5);
  ContentFake fake([&](const ContentFake::Request&) { return Reply::text(theirs); });
  const auto main = game.folder("main");
  // Pak0.pk3 counts as the same name as the entry's pak0.pk3 even where the file system tells them
  // apart. The old package is therefore moved away, and does not stay loadable next to the new
  // one.
  const auto own = game.write("main/Pak0.pk3", "the game's own package");
  const auto ours = game.write("main/ours.pk3", "an earlier install");
  // Being in the record marks this file as the program's own, so it is overwritten with no copy
  // kept, and its entry has no replaced_original afterwards.
  installed::record_join_install_at(environment.record, 0, "Ours", ours);
  TrovanexPreview preview;
  preview.entries = {TrovanexEntry{"Pak", md5_of(theirs), fake.base_address() + "/pak0.pk3"},
                     TrovanexEntry{"Ours", md5_of(theirs), fake.base_address() + "/ours.pk3"}};

  auto outcome = install_server_packages_now({main}, main, preview, environment);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_EQ(outcome->installed, (std::vector<fs::path>{main / "pak0.pk3", main / "ours.pk3"}));
  EXPECT_EQ(names_in(main), (std::vector<std::string>{"Pak0.pk3.replaced-1700000000", "ours.pk3", "pak0.pk3"}));
  EXPECT_EQ(read_file(own.string() + ".replaced-1700000000"), "the game's own package");
  EXPECT_EQ(read_file(main / "pak0.pk3"), theirs);
  EXPECT_EQ(read_file(ours), theirs);
  EXPECT_NE(log.lines().find("moved aside a package Quillmar did not install"), std::string::npos);

  // The record knows which original each package displaced, and removing
  // the package puts the game's own file back under its own name.
  const auto items = installed::load(*environment.record);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, main / "pak0.pk3");
  EXPECT_EQ(items[0].replaced_original, fs::path(own.string() + ".replaced-1700000000"));
  EXPECT_EQ(items[1].path, ours);
  EXPECT_FALSE(items[1].replaced_original);
  auto removed = installed::remove_recorded(*environment.record, items[0]);
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_TRUE(removed->restored);
  EXPECT_EQ(names_in(main), (std::vector<std::string>{"Pak0.pk3", "ours.pk3"}));
  EXPECT_EQ(read_file(own), "the game's own package");
}

// ------------------------------------------------------------ map candidates

records::CatalogueCandidate candidate(std::uint64_t id, std::string filename, const std::string& base,
                                      std::uint64_t size) {
  records::CatalogueCandidate c;
  c.id = id;
  c.filename = filename;
  c.file_size = records::FileSize{size};
  // The file name doubles as the URL path, which is how the fake server's handler tells requests
  // apart.
  c.download_url = base + "/" + filename;
  return c;
}

records::CatalogueResolution exact(const std::string& map, records::CatalogueCandidate c) {
  records::CatalogueResolution r;
  // The name is used as the key unchanged, so DM/Dock and dm/dock give different keys here.
  r.wanted = records::WantedMap{map, records::MapKey{map}};
  r.outcome.outcome = records::CatalogueOutcome::Exact{std::move(c), {}};
  return r;
}

records::CatalogueResolution choice(const std::string& map, std::vector<records::CatalogueCandidate> choices) {
  records::CatalogueResolution r;
  r.wanted = records::WantedMap{map, records::MapKey{map}};
  r.outcome.outcome = records::CatalogueOutcome::ChoiceRequired{std::move(choices)};
  return r;
}

TEST_F(Installers, MapCandidatesInstallEachChosenPackageOnce) {
  const std::string dock = package("dm/dock", 5);
  const std::string pick = package("dm/pick", 6);
  ContentFake fake([&](const ContentFake::Request& r) {
    note_staging();
    return Reply::text(r.target == "/pick.pk3" ? pick : dock);
  });
  const auto base = fake.base_address();
  const auto target = game.folder("main");
  records::CatalogueResolutionPass pass;
  // Both exact entries name dock.pk3, which is fetched once and recorded with id 1, from the first
  // of them. The selection {9} holds no id of dm/other, so that choice is passed over without a
  // failure, and for dm/pick it takes pick.pk3 over a.pk3. Candidates that are not to be fetched
  // get a size of 1.
  pass.resolutions = {
      exact("dm/dock", candidate(1, "dock.pk3", base, dock.size())),
      exact("DM/Dock", candidate(2, "dock.pk3", base, dock.size())),
      choice("dm/other", {candidate(7, "other.pk3", base, 1)}),
      choice("dm/pick", {candidate(8, "a.pk3", base, 1), candidate(9, "pick.pk3", base, pick.size())}),
  };
  // A map whose look-up failed earlier is carried into the outcome as a failure, with no request
  // and no progress event.
  pass.non_results = {{records::WantedMap{"dm/lost", records::MapKey{"dm/lost"}},
                       records::CatalogueLookupError{records::CatalogueLookupError::Timeout{}}}};
  // This row names no current map, so no published checksum is enforced.
  records::Server row;

  auto outcome = install_map_candidates_now(target, pass, {9}, row, environment);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->installed, (std::vector<fs::path>{target / "dock.pk3", target / "pick.pk3"}));
  ASSERT_EQ(outcome->failures.size(), 1u);
  EXPECT_EQ(outcome->failures[0].map, "dm/lost");
  EXPECT_EQ(outcome->failures[0].reason, "the map catalogue did not answer in time");
  EXPECT_EQ(outcome->failures[0].stage, MapFailureStage::Lookup);
  EXPECT_EQ(outcome->failures[0].error, MapDownloadError::Timeout);
  // The total stays at 3 although two packages are downloaded, so it must not be read as the
  // number of installs.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "dock.pk3 0/3 downloading 0",
                        "dock.pk3 0/3 confirming",
                        "dock.pk3 0/3 installed",
                        "pick.pk3 1/3 downloading 0",
                        "pick.pk3 1/3 confirming",
                        "pick.pk3 1/3 installed",
                    }));
  EXPECT_EQ(fake.requests().size(), 2u);
  const auto items = installed::load(*environment.record);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[0].title, "dm/dock");
  EXPECT_EQ(items[1].id, 9u);
  ASSERT_FALSE(staging_seen.empty());
  EXPECT_EQ(staging_seen[0].second, 0700u);
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// Each case: the row's current map and checksum, the candidate's name and
// what is already in the target; the failure's stage, reason code and
// text (empty: installed).
TEST_F(Installers, MapCandidatesFailAtTheirOwnStage) {
  const std::string dock = package("dm/dock", 5);
  ContentFake fake([&](const ContentFake::Request&) { return Reply::text(dock); });
  const auto base = fake.base_address();
  struct Case {
    const char* name;
    std::optional<std::string> current_map;
    std::optional<std::int32_t> checksum;
    std::string filename;
    std::optional<std::string> present;
    MapFailureStage stage;
    MapDownloadError error;
    std::string text;
  };
  // The published checksum applies to the row's current map alone, matched without regard to
  // letter case. DM/Dock with 5 agrees with the package, dm/dock with 99 is rejected, and 99 for
  // dm/else has no bearing on a package for dm/dock.
  const std::vector<Case> cases = {
      {"the current map with the published checksum", "DM/Dock", 5, "dock.pk3", {}, {}, {}, ""},
      {"the current map with another checksum",
       "dm/dock",
       99,
       "dock.pk3",
       {},
       MapFailureStage::Mismatch,
       MapDownloadError::WrongMap,
       "archive map \"dm/dock\" does not match published checksum 99"},
      {"another current map", "dm/else", 99, "dock.pk3", {}, {}, {}, ""},
      {"a package already there",
       {},
       {},
       "dock.pk3",
       "DOCK.PK3",
       MapFailureStage::Install,
       MapDownloadError::AlreadyExists,
       "package already exists at "},
      {"an unsafe name",
       {},
       {},
       "dock.zip",
       {},
       MapFailureStage::Download,
       MapDownloadError::UnsafeArchive,
       "unsafe package filename \"dock.zip\""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // A folder of its own for each case keeps the dock.pk3 of an earlier one from turning a later
    // one into AlreadyExists.
    const auto folder = game.folder("case" + std::to_string(i));
    // DOCK.PK3 blocks dock.pk3 in spite of the letter case. Unlike a package from a server's list,
    // a catalogue candidate does not move aside a file that is in its way.
    if (c.present) game.write("case" + std::to_string(i) + "/" + *c.present, "kept");
    records::CatalogueResolutionPass pass;
    pass.resolutions = {exact("dm/dock", candidate(1, c.filename, base, dock.size()))};
    records::Server row;
    row.current_map = c.current_map;
    row.map_checksum = c.checksum;
    auto outcome = install_map_candidates_now(folder, pass, {}, row, environment);
    ASSERT_TRUE(outcome);
    // For these cases stage and error hold zero values from the empty braces and are not compared.
    if (c.text.empty()) {
      EXPECT_EQ(outcome->installed, std::vector<fs::path>{folder / "dock.pk3"});
      EXPECT_TRUE(outcome->failures.empty());
      continue;
    }
    EXPECT_TRUE(outcome->installed.empty());
    ASSERT_EQ(outcome->failures.size(), 1u);
    EXPECT_EQ(outcome->failures[0].stage, c.stage);
    EXPECT_EQ(outcome->failures[0].error, c.error);
    // The text for an existing package goes on with its path, so only the start is compared.
    EXPECT_TRUE(outcome->failures[0].reason.starts_with(c.text)) << outcome->failures[0].reason;
    if (c.present) {
      EXPECT_EQ(read_file(folder / *c.present), "kept");
    }
  }
  // Checked once after the loop, this covers successful and failed installs alike: none may leave
  // its staging folder behind.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace app::join::content
