// The telemetry files at start when something other than a small regular
// file stands under their names: each is passed over at once. Run in a child
// process, so that a regression hangs or dies there and fails here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/telemetry/crash.hpp"
#include "app/telemetry/service.hpp"
#include "tests/app/telemetry/fixture.hpp"
#include "tests/fakes/bounded_child.hpp"

namespace {

using namespace telemetry_tests;
namespace tm = app::telemetry;

enum class Stand { Pipe, Device, Huge };

void place(const std::filesystem::path& path, Stand stand) {
  switch (stand) {
    case Stand::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Stand::Device: std::filesystem::create_symlink("/dev/zero", path); break;
    case Stand::Huge: {
      std::ofstream(path, std::ios::binary) << "{";
      std::filesystem::resize_file(path, std::uintmax_t{4} << 30);  // sparse
      break;
    }
  }
}

TEST(TelemetryFiles, APipeADeviceOrAHugeFileIsPassedOverAtOnce) {
  for (const Stand stand : {Stand::Pipe, Stand::Device, Stand::Huge}) {
    for (const std::string_view name : {tm::choice_file, tm::crash_file, tm::version_file}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(stand)));
      fakes::TempFolder folder;
      place(folder / name, stand);
      const auto ended = fakes::run_bounded_in_child([&] {
        tm::Environment env;
        env.spawn = [](std::function<void()> work) { work(); };
        env.send = [](const tm::DeliveryRequest&) {};
        const auto client = tm::capture_client("http://127.0.0.1:9", "phc_k");
        // A choice file that cannot be read leaves sharing off (and is
        // kept); the others do not stop a start with sharing on.
        auto choice = tm::load_choice(folder.path(), client, counting_random());
        if (name == tm::choice_file && choice) return false;
        tm::Telemetry t(folder.path(), "1.5.0", client, fixed_id(), true, env);
        tm::startup_reports(t);
        return true;
      });
      EXPECT_EQ(ended, "passed");
    }
  }
}

}  // namespace
