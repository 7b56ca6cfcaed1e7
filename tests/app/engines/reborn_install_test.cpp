#include "app/engines/reborn/install.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <string>
#include <vector>

#include "tests/fakes/temp_folder.hpp"

namespace app::engines::reborn {
namespace {

namespace rb = core::platform::reborn;

class Processes final : public host::ProcessList {
 public:
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override {
    return std::vector<std::string>{};
  }
};

rb::RebornPins complete_pins() {
  rb::RebornPins pins;
  pins.raw_host = "127.0.0.1:9";  // nothing is asked in these tests
  pins.source_commit = std::string(40, 'c');
  for (auto& archive : pins.archives) archive = {1000, std::string(64, '0')};
  pins.program_digests = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'd')};
  return pins;
}

// The command's refusals before any request.
struct Refusals : ::testing::Test {
  fakes::TempFolder temp;
  std::string game = temp.folder("games/mohaa").string();
  host::HostProfile with_wine = host::linux_profile({"x86_64", {}, temp / "wine"});
  host::HostProfile without_wine =
      host::linux_profile({"x86_64", [](std::string_view) { return std::optional<std::string>(); }, std::nullopt});
  rb::RebornPackages pinned{complete_pins()};
  rb::RebornPackages placeholders{rb::RebornPins{}};
  Processes processes;
  asio::thread_pool pool{1};
  EngineInstallGate gate;
  std::atomic<bool> cancel{false};

  RebornInstallFailure refusal(const host::HostProfile& profile, const rb::RebornPackages& packages) {
    RebornServices services;
    services.blocking = pool.get_executor();
    services.profile = &profile;
    services.processes = &processes;
    services.packages = &packages;
    asio::io_context context;
    auto future = asio::co_spawn(context, install_reborn(services, game, gate, cancel), asio::use_future);
    context.run();
    auto result = future.get();
    EXPECT_FALSE(result);
    return result ? RebornInstallFailure{} : result.error();
  }
};

TEST_F(Refusals, WithoutWineRebornIsNotOffered) {
  const auto failure = refusal(without_wine, pinned);
  EXPECT_EQ(failure.first, records::EngineFailureKind::no_asset_for_host);
  EXPECT_EQ(failure.second, "Reborn is not supported on Linux");
}

TEST_F(Refusals, PlaceholderPinsRefuseBeforeTheGate) {
  gate.holder.store(EngineInstall::Openmohaa);
  const auto failure = refusal(with_wine, placeholders);
  EXPECT_EQ(failure.first, records::EngineFailureKind::internal);
  EXPECT_EQ(failure.second, "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn");
}

TEST_F(Refusals, ASecondInstallLeavesTheRunningOneAlone) {
  for (const auto holder : {EngineInstall::Reborn, EngineInstall::Openmohaa}) {
    gate.holder.store(holder);
    cancel.store(true);
    const auto failure = refusal(with_wine, pinned);
    EXPECT_EQ(failure.first, records::EngineFailureKind::internal);
    EXPECT_EQ(failure.second, "another engine install is already running");
    EXPECT_EQ(gate.holder.load(), holder);
    EXPECT_TRUE(cancel.load());  // the running install's cancel stands
  }
}

TEST(RebornFailure, KindAndTextOfTheCoreError) {
  rb::RebornError status{.kind = rb::RebornError::Kind::HttpStatus, .number = 404};
  EXPECT_EQ(reborn_failure(status),
            (RebornInstallFailure{records::EngineFailureKind::unreachable, "Reborn download returned HTTP 404"}));
}

}  // namespace
}  // namespace app::engines::reborn
