// The event catalogue's JSON objects and the small telemetry records.
#include <gtest/gtest.h>

#include "records/json/json.hpp"
#include "records/telemetry_choice.hpp"
#include "records/telemetry_event.hpp"

namespace {

namespace json = records::json;
namespace ev = records::telemetry_event;
using records::TelemetryEvent;

// Turns an event into its properties and then into compact JSON text. The check is an EXPECT
// because the fatal ASSERT form cannot be used in a function that returns a value.
std::string text_of(const TelemetryEvent& event) {
  auto value = records::event_properties(event);
  EXPECT_TRUE(value);
  json::Writer w;
  w.value(*value);
  return w.take();
}

// The text is compared exactly, so key order and spacing are part of what is fixed. "event" has no
// special place and sorts among the other keys, after "action" and before "game".
TEST(TelemetryEvents, ConvertWithSortedKeysAndOmittedOptionals) {
  struct Case {
    TelemetryEvent event;
    const char* json;
  };
  // The initialisers follow the order of the fields, the JSON that of the keys: 412, false, true,
  // 7 in ServerListLoaded come out as server_count, cancelled, remembered and skipped_packages. An
  // optional without a value leaves its key out instead of writing null, while an empty list of
  // games is still written as []. Lists keep the order they were given, so spearhead may stand
  // before allied_assault.
  const Case cases[] = {
      {ev::AppStarted{}, R"({"event":"app_started"})"},
      {ev::GameInstallNotFound{}, R"({"event":"game_install_not_found"})"},
      {ev::AdminServerAdded{}, R"({"event":"admin_server_added"})"},
      {ev::UpdateCancelled{}, R"({"event":"update_cancelled"})"},
      {ev::AlertWatchRemoved{}, R"({"event":"alert_watch_removed"})"},
      {ev::SetupFolderProtected{}, R"({"event":"setup_folder_protected"})"},
      {ev::GameInstallDetected{}, R"({"event":"game_install_detected","games":[]})"},
      {ev::GameInstallDetected{{records::TargetGame::Spearhead, records::TargetGame::AlliedAssault}},
       R"({"event":"game_install_detected","games":["spearhead","allied_assault"]})"},
      {ev::AdminAction{records::AdminActionKind::Kick, std::nullopt}, R"({"action":"kick","event":"admin_action"})"},
      {ev::AdminAction{records::AdminActionKind::SetGameType, records::FailureReason::NoAnswer},
       R"({"action":"set_game_type","event":"admin_action","failure":"no_answer"})"},
      {ev::JoinClicked{records::TargetGame::Breakthrough, records::EngineChoice::Reborn, true, std::nullopt},
       R"({"accept_incomplete":true,"engine":"reborn","event":"join_clicked","game":"breakthrough"})"},
      {ev::JoinClicked{records::TargetGame::AlliedAssault, records::EngineChoice::Original, false,
                       records::JoinSource::Watching},
       R"({"accept_incomplete":false,"engine":"original","event":"join_clicked","game":"allied_assault","source":"watching"})"},
      {ev::MapDownloadStarted{records::DownloadSource::ServerFiles, 3, std::nullopt},
       R"({"count":3,"event":"map_download_started","source":"server_files"})"},
      {ev::MapDownloadStarted{records::DownloadSource::Browse, 1, records::CatalogueKind::Mod},
       R"({"count":1,"event":"map_download_started","kind":"mod","source":"browse"})"},
      {ev::MapDownloadFailed{records::DownloadSource::Catalogue, 2, records::MapFailureStage::LocalCopy,
                             records::MapDownloadError::HttpNotFound, records::CatalogueKind::Map},
       R"({"error":"http_not_found","event":"map_download_failed","failed":2,"kind":"map","source":"catalogue","stage":"local_copy"})"},
      {ev::ServerListLoaded{records::TargetGame::Spearhead, records::EngineChoice::Openmohaa, 412, false, true, 7},
       R"({"cancelled":false,"engine":"openmohaa","event":"server_list_loaded","game":"spearhead","remembered":true,"server_count":412,"skipped_packages":7})"},
      {ev::ServerListFailed{records::TargetGame::AlliedAssault, records::EngineChoice::Original,
                            records::BrowseFailureKind::MasterUnreachable},
       R"({"engine":"original","event":"server_list_failed","game":"allied_assault","reason":"master_unreachable"})"},
      {ev::EngineInstallCompleted{records::EngineChoice::Openmohaa, records::EngineInstallResult::Deferred},
       R"({"engine":"openmohaa","event":"engine_install_completed","outcome":"deferred"})"},
      {ev::EngineInstallFailed{records::EngineChoice::Reborn, records::EngineFailureKind::NoAssetForHost},
       R"({"engine":"reborn","event":"engine_install_failed","reason":"no_asset_for_host"})"},
      {ev::GameExited{records::TargetGame::AlliedAssault, records::EngineChoice::Original,
                      records::PlayTime::UpToTenMinutes},
       R"({"engine":"original","event":"game_exited","game":"allied_assault","played":"up_to_ten_minutes"})"},
      {ev::AlertAction{records::AlertVia::Notification, records::AlertActionKind::Snooze},
       R"({"action":"snooze","event":"alert_action","via":"notification"})"},
      {ev::AlertThresholdChanged{12}, R"({"event":"alert_threshold_changed","threshold":12})"},
      {ev::SetupFolderRejected{records::FolderMethod::Typed, records::FolderRejection::Unreadable},
       R"({"event":"setup_folder_rejected","method":"typed","reason":"unreadable"})"},
      {ev::UpdateFailed{records::UpdateStage::Download}, R"({"event":"update_failed","stage":"download"})"},
      {ev::AppUpdated{"1.4.0"}, R"({"event":"app_updated","previous_version":"1.4.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.event), c.json) << c.json;
}

// Sorting applies at each level of nesting. "$exception_list" comes first because the dollar sign
// sorts before letters. The mechanism, the function name and the platform are not taken from the
// values given here; the conversion adds them.
TEST(TelemetryEvents, ExceptionNestsItsRecordsInKeyOrder) {
  records::StackFrame frame{"quillmar/app/servers/browse.cpp", 120, true};
  const TelemetryEvent event =
      ev::Exception{records::ExceptionEntry{"Quillmar stopped at quillmar/app/servers/browse.cpp:120", frame}, "1.4.0"};
  EXPECT_EQ(text_of(event),
            R"({"$exception_list":[{"mechanism":{"handled":false,"synthetic":false},"stacktrace":{"frames":[)"
            R"({"filename":"quillmar/app/servers/browse.cpp","function":"panic","in_app":true,"lang":"c++",)"
            R"("lineno":120,"platform":"custom","resolved":true}],"type":"raw"},"type":"panic",)"
            R"("value":"Quillmar stopped at quillmar/app/servers/browse.cpp:120"}],)"
            R"("crashed_version":"1.4.0","event":"$exception"})");
  records::StackFrame no_line{"somewhere", std::nullopt, false};
  // A frame without a line has no lineno key at all, which find reports as a null pointer.
  EXPECT_EQ(json::Value(records::frame_record(no_line)).find("lineno"), nullptr);
}

TEST(TelemetryEvents, PlayTimeBuckets) {
  // Play time is given in nanoseconds; this is one second.
  constexpr std::int64_t s = 1'000'000'000;
  // Both ends of the middle bucket belong to it: 59.9 seconds is still under a minute, exactly 60
  // and exactly 600 seconds are up to ten minutes, and one nanosecond more is over.
  EXPECT_EQ(records::play_time(59 * s + 900'000'000), records::PlayTime::UnderAMinute);
  EXPECT_EQ(records::play_time(60 * s), records::PlayTime::UpToTenMinutes);
  EXPECT_EQ(records::play_time(600 * s), records::PlayTime::UpToTenMinutes);
  EXPECT_EQ(records::play_time(600 * s + 1), records::PlayTime::OverTenMinutes);
}

TEST(TelemetryRecords, UuidReadsFourFormsAndWritesOne) {
  const std::string canonical = "0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f";
  // Hyphens, capitals, braces and the urn prefix affect reading only; each form comes back in
  // lower case with hyphens.
  for (const char* form : {"0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f", "0B9E4F1C5D2A4E3B9C8D7A6B5C4D3E2F",
                           "{0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f}", "urn:uuid:0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"}) {
    auto id = records::Uuid::parse(form);
    ASSERT_TRUE(id) << form;
    EXPECT_EQ(id->text(), canonical);
  }
  // Refused in turn are empty text, an identifier one digit short, a plus sign where a hyphen
  // belongs, braces around the form without hyphens, and a letter that is no hex digit.
  for (const char* bad : {"", "0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2", "0b9e4f1c+5d2a-4e3b-9c8d-7a6b5c4d3e2f",
                          "{0b9e4f1c5d2a4e3b9c8d7a6b5c4d3e2f}", "zb9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"}) {
    EXPECT_FALSE(records::Uuid::parse(bad)) << bad;
  }
}

// A stored choice may be an object or an array that gives the sharing flag first and the
// identifier second. The flag is required; the identifier may be absent or null.
TEST(TelemetryRecords, StoredChoiceReadsAndWrites) {
  struct Case {
    const char* text;
    bool ok;
    bool shared;
    bool has_id;
  };
  // In an object the key order is free and an unknown key such as "note" is passed over, but a
  // repeated key is an error. An array may hold one or two values, not none or three. An
  // identifier that does not parse fails the whole record, so sharing is not read as on with the
  // identifier dropped.
  const Case cases[] = {
      {R"({"shared": true, "installation_id": "0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"})", true, true, true},
      {R"({"installation_id": "0b9e4f1c5d2a4e3b9c8d7a6b5c4d3e2f", "shared": true, "note": 1})", true, true, true},
      {R"({"shared": true})", true, true, false},
      {R"({"shared": false, "installation_id": null})", true, false, false},
      {R"([true, "0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"])", true, true, true},
      {R"([false])", true, false, false},
      {R"([])", false, false, false},
      {R"([true, null, 3])", false, false, false},
      {R"({"installation_id": null})", false, false, false},
      {R"({"shared": true, "shared": false})", false, false, false},
      {R"({"shared": true, "installation_id": "not-a-uuid"})", false, false, false},
      {"", false, false, false},
      {"   ", false, false, false},
      {"shared", false, false, false},
  };
  for (const auto& c : cases) {
    auto read = json::read_text<records::StoredChoice>(c.text);
    // The error text is touched only when reading failed, since a successful result holds none.
    ASSERT_EQ(bool(read), c.ok) << c.text << (read ? "" : read.error());
    // A row that was rightly refused has no record to look into.
    if (!read) continue;
    EXPECT_EQ(read->shared, c.shared) << c.text;
    EXPECT_EQ(read->installation_id.has_value(), c.has_id) << c.text;
  }
  // The identifier decides the flag when writing: none gives shared false and no identifier key,
  // one gives shared true. The text is indented by two spaces and has no newline at its end.
  EXPECT_EQ(records::stored_choice_text(std::nullopt), "{\n  \"shared\": false\n}");
  // The identifier is given without hyphens and written with them, so the stored form does not
  // depend on the form that was read.
  EXPECT_EQ(records::stored_choice_text(records::Uuid::parse("0b9e4f1c5d2a4e3b9c8d7a6b5c4d3e2f")),
            "{\n  \"shared\": true,\n  \"installation_id\": \"0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f\"\n}");
  auto missing = json::read_text<records::StoredChoice>("{}");
  ASSERT_FALSE(missing);
  // Only the part that names the field is looked for, so the reader may put more text around it.
  EXPECT_NE(missing.error().find("missing field `shared`"), std::string::npos);
}

TEST(TelemetryRecords, CrashMarkerAndStatus) {
  // The unknown key "x" is passed over, and the location may stand before the version.
  auto marker = json::read_text<records::CrashMarker>(R"({"location":"a:1","version":"1.0","x":[]})");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->location, "a:1");
  EXPECT_TRUE(json::read_text<records::CrashMarker>(R"(["1.0","a:1"])"));
  // Both fields are required in either form, so one value alone fails as an array and as an
  // object. A repeated version, a bare number and text that is not JSON fail too.
  for (const char* bad :
       {R"(["1.0"])", R"({"version":"1.0"})", R"({"version":"1","version":"2","location":"a"})", "7", "{not json"}) {
    EXPECT_FALSE(json::read_text<records::CrashMarker>(bad)) << bad;
  }
  // The compact form has no spaces or line breaks, unlike the text of a stored choice.
  EXPECT_EQ(*json::write_compact(records::TelemetryStatus{true, false}), R"({"available":true,"shared":false})");
}

}  // namespace
