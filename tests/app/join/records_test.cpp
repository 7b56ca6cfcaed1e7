/*
 * Pins the JSON text of the join records, key order included, by comparing whole strings or long
 * fragments with what the writers give. One sample preview serves both the preview test and the
 * server files test. Nested records that are not the subject here are written with the same JSON
 * writer and spliced into the expected text. The writers give a result rather than a plain string,
 * so the tests unwrap the text on success and read the error for a path that is not UTF-8.
 */
#include "app/join/records.hpp"

#include <gtest/gtest.h>

#include "records/json/json.hpp"

namespace app::join {
namespace {

namespace json = records::json;

// Lets an expected string hold a nested record without spelling out its fields: the comparison
// then shows where that text stands, not what it says.
std::string text_of(const auto& value) { return json::write_compact(value).value(); }

JoinPreview preview_with_list() {
  JoinPreview preview;
  preview.address = "127.0.0.1:12203";
  preview.engine = records::EngineChoice::Openmohaa;
  preview.game = records::TargetGame::Spearhead;
  core::content::trovanex::TrovanexEntry entry{"Dockside", {}, "http://h/d.pk3"};
  // The lowest and highest byte values, then each index as its own value. A digest written as hex,
  // as signed bytes or in another order could not give 0,255,2,3 and so on up to 15.
  entry.md5[0] = 0;
  entry.md5[1] = 255;
  for (std::size_t i = 2; i < entry.md5.size(); ++i) entry.md5[i] = static_cast<std::uint8_t>(i);
  preview.trovanex = TrovanexPreview{"http://h/list.txt", {entry}, 1, std::nullopt};
  return preview;
}

TEST(JoinRecords, PreviewWritesEveryFieldInOrderWithTheDigestAsNumbers) {
  const auto preview = preview_with_list();
  EXPECT_EQ(join_preview_to_json(preview).value(),
            R"({"address":"127.0.0.1:12203","server":)" + text_of(preview.server) + R"(,"assessment":)" +
                text_of(preview.assessment) +
                R"(,"trovanex":{"url":"http://h/list.txt","entries":[{"alias":"Dockside",)"
                R"("md5":[0,255,2,3,4,5,6,7,8,9,10,11,12,13,14,15],"url":"http://h/d.pk3"}],)"
                R"("pending":1,"non_result":null},"catalogue":null,"engine":"openmohaa","game":"spearhead"})");

  // An empty list must still be written as [], and a reason in non_result as a string where the
  // full preview has null.
  JoinPreview bare;
  bare.trovanex = TrovanexPreview{"http://h/list.txt", {}, 0, "Trovanex HTTP request failed"};
  const auto text = join_preview_to_json(bare).value();
  EXPECT_NE(text.find(R"("entries":[],"pending":0,"non_result":"Trovanex HTTP request failed"})"), std::string::npos);
  // With no list at all the key stays, with null as its value. The engine and game are never set
  // here, so this also pins their defaults.
  bare.trovanex.reset();
  EXPECT_NE(join_preview_to_json(bare).value().find(R"("trovanex":null,"catalogue":null,"engine":"original",)"
                                                    R"("game":"allied_assault"})"),
            std::string::npos);
}

TEST(JoinRecords, ServerFilesResultHoldsThePreviewAndTheFailures) {
  ServerFilesResult result{preview_with_list(), {{"Server download list", "Trovanex HTTP request failed"}}};
  EXPECT_EQ(server_files_result_to_json(result).value(),
            R"({"preview":)" + join_preview_to_json(result.preview).value() +
                R"(,"failures":[{"map":"Server download list","reason":"Trovanex HTTP request failed"}]})");
}

TEST(JoinRecords, JoinResultCases) {
  // Only the outcome is set: empty lists, a missing folder and the defaults must all still be
  // written out under their keys.
  JoinResult nothing;
  nothing.outcome.outcome = LaunchOutcome::Refused{"The game is not installed."};
  EXPECT_EQ(join_result_to_json(nothing).value(),
            R"({"assessment":)" + text_of(nothing.assessment) +
                R"(,"installed":[],"install_directories":[],"failures":[],"game_directory":null,)"
                R"("used_home_fallback":false,"engine":"original","game":"allied_assault",)"
                R"("outcome":{"launch":"refused","reason":"The game is not installed."}})");

  JoinResult launched;
  launched.installed = {"/g/main/a.pk3", "/g/main/b.pk3", "/home/.moh/main/c.pk3"};
  // a.pk3 and b.pk3 share a folder, so three files must give two folders, /g/main standing before
  // /home/.moh/main.
  launched.install_directories = install_directories_of(launched.installed);
  launched.game_directory = "/g/main";
  launched.used_home_fallback = true;
  launched.outcome.outcome = LaunchOutcome::Launched{4242};
  const auto text = join_result_to_json(launched).value();
  EXPECT_NE(text.find(R"("installed":["/g/main/a.pk3","/g/main/b.pk3","/home/.moh/main/c.pk3"],)"
                      R"("install_directories":["/g/main","/home/.moh/main"],"failures":[],)"
                      R"("game_directory":"/g/main","used_home_fallback":true,)"),
            std::string::npos);
  // The fields after "launch" depend on the case: process_id here, reason for a refusal. The
  // second closing brace ends the whole record, so outcome must come last.
  EXPECT_NE(text.find(R"("outcome":{"launch":"launched","process_id":4242}})"), std::string::npos);

  // The byte 0xff never occurs in UTF-8, yet a Linux file name may hold it.
  const std::filesystem::path odd(std::string("/g/\xff.pk3"));
  JoinResult bad_file = launched;
  bad_file.installed.front() = odd;
  JoinResult bad_folder = launched;
  bad_folder.game_directory = odd;
  // One bad path, in the list or in the optional folder, must fail the whole record rather than be
  // dropped or replaced.
  for (const auto& bad : {bad_file, bad_folder}) {
    auto failed = join_result_to_json(bad);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "path contains invalid UTF-8 characters");
  }
}

TEST(JoinRecords, ProgressWritersAndTheInstallEvent) {
  EXPECT_EQ(serialize_preview_progress({"10.0.0.1:12203", 0, 2, "dm/mohdm1"}),
            R"({"address":"10.0.0.1:12203","index":0,"of":2,"map":"dm/mohdm1"})");

  std::vector<std::pair<std::string, std::string>> sent;
  const EventEmitter emit = [&](std::string event, std::string body) { sent.emplace_back(event, body); };
  emit_install_progress(emit, {"dm/x", "x.pk3", 1, 3, records::InstallProgress::Downloading{262144, std::nullopt}});
  emit_install_progress(emit, {"dm/x", "x.pk3", 1, 3, records::InstallProgress::Failed{"MD5 mismatch"}});
  // A null emitter is accepted and sends nothing, so three calls leave two events.
  emit_install_progress(nullptr, {"dm/x", "x.pk3", 1, 3, records::InstallProgress::Installed{}});
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].first, "quillmar://install");
  // The phase's own fields stand beside the shared ones, not in a nested object, and an unknown
  // total is null.
  EXPECT_EQ(
      sent[0].second,
      R"({"map":"dm/x","filename":"x.pk3","index":1,"of":3,"phase":"downloading","received":262144,"total":null})");
  EXPECT_EQ(sent[1].second,
            R"({"map":"dm/x","filename":"x.pk3","index":1,"of":3,"phase":"failed","reason":"MD5 mismatch"})");
}

}  // namespace
}  // namespace app::join
