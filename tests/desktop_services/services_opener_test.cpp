// The opener against a handler installed in the tests' own XDG folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/gtk/services/gio_opener.hpp"
#include "tests/desktop_services/bus_fixture.hpp"

namespace shell::services {
namespace {

namespace fs = std::filesystem;

// Installs a handler for https addresses and folders that appends its
// argument to a record file.
class ServicesOpener : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    record_ = data / "opened.txt";
    const fs::path script = data / "record-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    chmod(script.c_str(), 0755);
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "quillmar-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;inode/directory;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/https=quillmar-test-opener.desktop\n"
                                               "inode/directory=quillmar-test-opener.desktop\n";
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
  ASSERT_TRUE(opener.open_url(url));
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
    auto opened = c.is_path ? opener.open_path(c.target) : opener.open_url(c.target);
    ASSERT_FALSE(opened) << c.target;
    EXPECT_EQ(opened.error(), c.expected) << c.target << ": " << message(opened.error());
  }
}

}  // namespace
}  // namespace shell::services
