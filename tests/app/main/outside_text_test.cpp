// What the commands say back about the texts a page sends them: a huge value
// is repeated only in part, and a path that holds a NUL byte is refused
// before anything acts on the shorter path the system would read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dispatch_fixture.hpp"

namespace app::main {
namespace {

using testing::DispatchFixture;
using testing::Outcome;

namespace fs = std::filesystem;

// A JSON string literal of `text`, which holds no quote, backslash or
// control character.
std::string literal(const std::string& text) { return "\"" + text + "\""; }

std::string session(const std::string& path_literal) {
  return "[" + path_literal + ",\"original\",\"allied_assault\"]";
}

// Fills each "@" of the template with `value`.
std::string fill(std::string pattern, const std::string& value) {
  for (std::size_t at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at + value.size())) {
    pattern.replace(at, 1, value);
  }
  return pattern;
}

struct Call {
  const char* command;
  // The arguments, "@" standing for the outside text under test.
  std::string arguments;
};

class OutsideText : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    game_ = fs::path(folder_) / "game";
    fs::create_directories(game_ / "main");
  }

  fs::path game_;
};

// Every command that repeats a text it was given, or a path made from one,
// answers briefly when that text is 10 MB long.
TEST_F(OutsideText, AHugeArgumentGivesAShortAnswer) {
  const std::string huge(10 * 1024 * 1024, 'a');
  const std::string game = literal(game_.string());
  const std::string channel = "\"__CHANNEL__:7\"";
  const std::vector<Call> calls = {
      {"check_server", R"({"session":)" + session(game) + R"(,"address":@,"queryPort":12300})"},
      {"check_server", R"({"session":)" + session("@") + R"(,"address":"127.0.0.1:1","queryPort":1})"},
      {"browse_servers", R"({"session":)" + session("@") + R"(,"onProgress":)" + channel + "}"},
      {"identify_install", R"({"path":@})"},
      {"detect_install", R"({"selectedPath":@})"},
      {"installation_storage", R"({"path":@})"},
      {"copy_game_installation", R"({"sourcePath":@,"destinationPath":"/nowhere/copy"})"},
      {"copy_game_installation", R"({"sourcePath":)" + game + R"(,"destinationPath":@})"},
      {"engine_overview", R"({"path":@})"},
      {"select_engine", R"({"path":@,"engine":"original"})"},
      {"openmohaa_status", R"({"path":@,"channel":"stable"})"},
      {"install_openmohaa", R"({"path":@,"offerId":1})"},
      {"install_reborn", R"({"path":@})"},
      {"preview_join", R"({"session":)" + session("@") + R"(,"address":"127.0.0.1:1","onProgress":)" + channel + "}"},
      {"preview_join", R"({"session":)" + session(game) + R"(,"address":@,"onProgress":)" + channel + "}"},
      {"install_server_files",
       R"({"session":)" + session("@") + R"(,"address":"127.0.0.1:1","onPreviewProgress":)" + channel + "}"},
      {"install_server_files",
       R"({"session":)" + session(game) + R"(,"address":@,"onPreviewProgress":)" + channel + "}"},
      {"install_and_launch", R"({"session":)" + session("@") +
                                 R"(,"address":"127.0.0.1:1","selectedCandidateIds":[],"acceptIncomplete":false})"},
      {"install_and_launch",
       R"({"session":)" + session(game) + R"(,"address":@,"selectedCandidateIds":[],"acceptIncomplete":false})"},
      {"catalogue_played_now", R"({"session":)" + session("@") + R"(,"maps":[],"fresh":false})"},
      {"installed_content", R"({"session":)" + session("@") + "}"},
      {"remove_installed_item", R"({"session":)" + session("@") + R"(,"filename":"a.pk3"})"},
      {"remove_installed_item", R"({"session":)" + session(game) + R"(,"filename":@})"},
      {"add_admin_server", R"({"address":@,"password":"secret"})"},
      {"remove_admin_server", R"({"address":@})"},
      {"admin_status", R"({"address":@})"},
  };
  for (const Call& call : calls) {
    const std::string arguments = fill(call.arguments, literal(huge));
    SCOPED_TRACE(std::string(call.command) + " " + fill(call.arguments, "<10 MB>"));
    const Outcome outcome = dispatch(call.command, arguments);
    ASSERT_TRUE(outcome.answered);
    EXPECT_LT(outcome.json.size(), 2000u) << outcome.json.substr(0, 300);
  }
}

// A path that holds a NUL byte names another, shorter path to the system:
// every command that takes a game folder refuses it, and nothing is done
// to the folder before the byte.
TEST_F(OutsideText, APathWithANulByteIsRefusedAndNothingHappens) {
  const std::string cut = literal(game_.string() + "\\u0000x");
  const std::string game = literal(game_.string());
  const fs::path destination = fs::path(folder_) / "copy";
  const std::vector<Call> calls = {
      {"identify_install", R"({"path":@})"},
      {"detect_install", R"({"selectedPath":@})"},
      {"installation_storage", R"({"path":@})"},
      {"engine_overview", R"({"path":@})"},
      {"select_engine", R"({"path":@,"engine":"original"})"},
      {"copy_game_installation", R"({"sourcePath":@,"destinationPath":)" + literal(destination.string()) + "}"},
      {"installed_content", R"({"session":)" + session("@") + "}"},
      {"check_server", R"({"session":)" + session("@") + R"(,"address":"127.0.0.1:1","queryPort":1})"},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.command);
    const Outcome outcome = dispatch(call.command, fill(call.arguments, cut));
    ASSERT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.ok) << outcome.json;
    EXPECT_NE(outcome.json.find("install path cannot be used: path contains a NUL byte"), std::string::npos)
        << outcome.json;
  }
  // The copy's destination too.
  const Outcome copied = dispatch("copy_game_installation", R"({"sourcePath":)" + game + R"(,"destinationPath":)" +
                                                                literal(destination.string() + "\\u0000x") + "}");
  ASSERT_TRUE(copied.answered);
  EXPECT_FALSE(copied.ok);
  EXPECT_NE(copied.json.find("the copy destination is not an exact folder path: path contains a NUL byte"),
            std::string::npos)
      << copied.json;

  EXPECT_FALSE(fs::exists(destination));
  // The game folder is as it was made: no engine state, no probe, no marker.
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(game_)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"main"});
  // The same folder without the byte is a game folder.
  EXPECT_TRUE(dispatch("identify_install", R"({"path":)" + game + "}").ok);
}

}  // namespace
}  // namespace app::main
