// The opener against a handler installed in the tests' own XDG folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "shell/gtk/services/gio_opener.hpp"
#include "tests/desktop_services/bus_fixture.hpp"

namespace shell::services {
namespace {

namespace fs = std::filesystem;

// Installs a handler for https addresses and folders that appends its
// argument to a record file, and one for "quillmar-fails:" addresses that
// records its argument too and then fails, as a browser that cannot run
// here does, or stays a while first (a "stay" address).
class ServicesOpener : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    record_ = data / "opened.txt";
    const fs::path script = data / "record-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    chmod(script.c_str(), 0755);
    const fs::path failing = data / "record-and-fail";
    std::ofstream(failing) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string()
                           << "'\ncase \"$1\" in *stay*) sleep 2 ;; esac\nexit 1\n";
    chmod(failing.c_str(), 0755);
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "quillmar-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;inode/directory;\n";
    std::ofstream(data / "applications" / "quillmar-test-failing.desktop")
        << "[Desktop Entry]\nType=Application\nName=Failing\nNoDisplay=true\nExec=" << failing.string()
        << " %u\nMimeType=x-scheme-handler/quillmar-fails;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/https=quillmar-test-opener.desktop\n"
                                               "x-scheme-handler/quillmar-fails=quillmar-test-failing.desktop\n"
                                               "inode/directory=quillmar-test-opener.desktop\n";
  }

  // Opens `url` and waits for the answer.
  static std::optional<records::Result<void, OpenerError>> open(GioOpener& opener, const std::string& url) {
    std::optional<records::Result<void, OpenerError>> answer;
    opener.open_url(url, [&answer](records::Result<void, OpenerError> opened) { answer = opened; });
    services_test::run_until([&] { return answer.has_value(); }, 20000);
    return answer;
  }

  static std::string recorded() {
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool wait_for_line(const std::string& line) {
    return services_test::run_until([&] { return recorded().find(line + "\n") != std::string::npos; }, 5000);
  }

  static inline fs::path record_;
};

TEST_F(ServicesOpener, OpensAddressesAndFoldersWithTheDefaultHandler) {
  GioOpener opener;
  const std::string url = "https://mohdb.example/maps/obj_team2?a=1&b=2";
  auto opened = open(opener, url);
  ASSERT_TRUE(opened && *opened);
  EXPECT_TRUE(wait_for_line(url)) << recorded();

  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "game folder";
  fs::create_directories(folder);
  ASSERT_TRUE(opener.open_path(folder.string()));
  EXPECT_TRUE(wait_for_line(folder.string()) || wait_for_line("file://" + folder.string())) << recorded();
}

TEST_F(ServicesOpener, ReportsFailures) {
  GioOpener opener;
  struct Case {
    bool is_path;
    std::string target;
    OpenerError expected;
  };
  const Case cases[] = {
      {false, "not an address", OpenerError::InvalidAddress},
      {false, "quillmar-no-handler://anything", OpenerError::NoHandler},
      {true, "relative/folder", OpenerError::InvalidAddress},
      {true, "/nonexistent/quillmar/folder", OpenerError::NotFound},
  };
  for (const auto& c : cases) {
    auto opened = c.is_path ? opener.open_path(c.target) : open(opener, c.target).value();
    ASSERT_FALSE(opened) << c.target;
    EXPECT_EQ(opened.error(), c.expected) << c.target << ": " << message(opened.error());
  }
}

// A handler that starts and then fails opened nothing: the player is told,
// not left looking at a window where nothing came up.
TEST_F(ServicesOpener, AHandlerThatEndsInFailureOpenedNothing) {
  GioOpener patient(std::chrono::seconds(20));
  const std::string failing = "quillmar-fails://report/1";
  auto opened = open(patient, failing);
  ASSERT_TRUE(opened.has_value());
  ASSERT_FALSE(*opened);
  EXPECT_EQ(opened->error(), OpenerError::HandlerEnded);
  EXPECT_NE(recorded().find(failing + "\n"), std::string::npos) << "the handler was started";

  // One still running once the wait is over took the address.
  GioOpener hasty(std::chrono::milliseconds(50));
  const std::string staying = "quillmar-fails://stay/2";
  opened = open(hasty, staying);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(*opened);
  EXPECT_TRUE(wait_for_line(staying)) << recorded();
}

}  // namespace
}  // namespace shell::services
