// The process's log sink, written to a temporary folder so that a test can
// read the lines its code logged. The sink is installed once per process
// (at INFO and above) and kept until the process ends, so a test that reads
// its log needs a process where no other test installed the sink first:
// ctest runs every test in a process of its own.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/logs/event.hpp"
#include "app/logs/setup.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace servers_tests {

class LogCapture {
 public:
  LogCapture() : start_(text().size()) {
    EXPECT_TRUE(owned()) << "another test installed this process's log sink; run this test on its own";
  }

  // What was logged since this capture began.
  std::string lines() const { return text().substr(start_); }

 private:
  static const std::filesystem::path& file() {
    static const fakes::TempFolder folder;
    static const std::filesystem::path current = [] {
      app::logs::init_at(folder.path(), std::string("info"));
      return app::logs::log_files_in(folder.path()).current;
    }();
    return current;
  }
  // Whether the sink writes to this capture's file.
  static bool owned() {
    static const bool mine = [] {
      file();
      app::logs::info("quillmar_tests", "log capture started");
      return text().find("log capture started") != std::string::npos;
    }();
    return mine;
  }
  static std::string text() {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::size_t start_;
};

}  // namespace servers_tests
