/*
 * Pins the exact JSON written for the engine overview, the OpenMoHAA status and the install
 * result. Values are built in memory, turned into compact text and compared as strings, so member
 * names, member order and the spelling of each choice are all part of the check. Types with
 * several forms carry a tag member, such as "availability" or "outcome", that tells a reader which
 * other members to expect.
 */
#include "platform/engine/status_json.hpp"

#include <gtest/gtest.h>

#include "records/json/json.hpp"

namespace platform::engine {
namespace {

template <class T>
std::string compact(const T& value) {
  // On failure the error text stands in for the JSON, so a value that cannot be written shows its
  // reason in the failed comparison.
  auto text = records::json::write_compact(value);
  return text ? *text : text.error();
}

TEST(EngineStatusJson, OverviewStatusAndInstallResult) {
  EngineOverview overview;
  overview.capabilities = {EnginePlatform::Windows,
                           {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}};
  overview.selection_error = "both OpenMoHAA and Reborn are installed; choose which engine to use";
  // The size is 2^64 - 1, the largest 64-bit unsigned value. It must come out digit for digit;
  // passing through a double would round it to 18446744073709551616.
  overview.reborn = {"Reborn 1.12", "mohreborn_aa.zip", 18446744073709551615ull, std::string(64, 'a'), true, true};
  // Missing values are written as null and empty lists as [], so the members are present even when
  // there is nothing to say. The engines keep the order given above, not an order of their own.
  EXPECT_EQ(compact(overview),
            R"({"capabilities":{"platform":"windows","engines":["openmohaa","reborn","original"]},)"
            R"("inventory":{"original_installed":false,"openmohaa_installed":false,"reborn_installed":false,)"
            R"("reborn_current":false,"reborn_build":{"state":"absent"},"selected":null},"resolved":null,)"
            R"("selection_error":"both OpenMoHAA and Reborn are installed; choose which engine to use",)"
            R"("reborn":{"version":"Reborn 1.12","filename":"mohreborn_aa.zip","size":18446744073709551615,)"
            R"("sha256":")" +
                std::string(64, 'a') +
                R"(","supported":true,"packaged":true},)"
                R"("unavailable":[],"missing_packages":[],"damaged_state":null})");
  // Fills the three members that were empty in the first comparison; the rest of the overview
  // stays the same.
  overview.unavailable = {{EngineChoice::Original, "The original game needs Wine, which Quillmar did not find"}};
  overview.missing_packages = {"main"};
  overview.damaged_state = records::DamagedState{"/g/.quillmar-engines/state.json", "engine state is malformed",
                                                 "/g/.quillmar-engines/state.json.bad", std::nullopt};
  // Searches for the changed tail only, since the text before it was compared in full above. The
  // closing braces in the pattern tie it to the end of the object.
  EXPECT_NE(
      compact(overview).find(R"("unavailable":[{"engine":"original","reason":"The original game needs Wine, which )"
                             R"(Quillmar did not find"}],"missing_packages":["main"],)"
                             R"("damaged_state":{"path":"/g/.quillmar-engines/state.json",)"
                             R"("problem":"engine state is malformed",)"
                             R"("set_aside":"/g/.quillmar-engines/state.json.bad","failure":null}})"),
      std::string::npos);

  records::OpenMohaaRelease release{7, records::ReleaseChannel::Preview, "v0.82.0", true, "a-windows-x64.zip",
                                    5, "sha256:" + std::string(64, 'b')};
  // The status is one of several forms; the available one nests the installed build, the activity
  // and the offered package. The installed build has its own tag, "state".
  OpenMohaaStatus status = StatusAvailable{
      host::ReleaseTarget::WindowsX64,
      records::InstalledKnownOther{records::ReleaseChannel::Stable, "v0.81.1", records::VersionRelation::Newer},
      OpenMohaaActivity{ActivityState::ConfirmedStopped, {}}, release};
  EXPECT_EQ(compact(status),
            R"({"availability":"available","target":"windows_x64","installed_build":{"state":"known_other",)"
            R"("channel":"stable","version":"v0.81.1","relation":"newer"},)"
            R"("activity":{"state":"confirmed_stopped","running":[]},"package":{"offer_id":7,"channel":"preview",)"
            R"("version":"v0.82.0","prerelease":true,"asset_name":"a-windows-x64.zip","size":5,"digest":"sha256:)" +
                std::string(64, 'b') + R"("}})");
  // The unsupported form carries only the system and architecture, with no build, activity or
  // package members.
  EXPECT_EQ(compact(OpenMohaaStatus{StatusUnsupported{"linux", "riscv64"}}),
            R"({"availability":"unsupported","os":"linux","architecture":"riscv64"})");

  // The two numbers are the files written and how many of them replaced an existing one, so {3, 1}
  // becomes "files":3,"replaced":1.
  OpenMohaaInstallResult result{release, records::OutcomeUpdated{3, 1},
                                OpenMohaaActivity{ActivityState::Running, {OpenMohaaProcess::Game}},
                                records::InstalledCurrent{}};
  const std::string text = compact(result);
  EXPECT_NE(text.find(R"("outcome":{"outcome":"updated","files":3,"replaced":1},)"
                      R"("activity":{"state":"running","running":["game"]},"installed_build":{"state":"current"}})"),
            std::string::npos)
      << text;
  // Wrapped in the outcome type that the result holds, so the tag is checked in the same form. A
  // deferred outcome gives a reason in place of file counts.
  EXPECT_EQ(compact(records::EngineInstallOutcome{records::OutcomeDeferred{records::DeferReason::ClientRunning}}),
            R"({"outcome":"deferred","reason":"client_running"})");
}

}  // namespace
}  // namespace platform::engine
