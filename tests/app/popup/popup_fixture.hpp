// A headless shell with the program's set-up hook, the command runtime and
// one "main" window, driven through the router as pages drive it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main/command_runtime.hpp"
#include "app/main/dispatch_states.hpp"
#include "app/startup/commands.hpp"
#include "app/startup/setup.hpp"
#include "shell/headless/headless_shell.hpp"

namespace app::popup_test {

class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quillmar-popup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    shell::Folders folders{folder_ + "/data", folder_ + "/config", folder_ + "/local", folder_ + "/cache",
                           folder_ + "/logs"};
    shell::Builder builder;
    builder.command_handler(app::startup::command_handler());
    builder.setup([this](shell::App& app) { return app::startup::setup(app, services_); });
    shell::ShellContext context;
    context.identity = {"Quillmar", "0.8.0", "org.quillmar.launcher", {}};
    shell::WindowDescription window;
    window.label = "main";
    context.windows.push_back(window);
    context.access = [](const shell::AccessRequest&) {
      return std::optional<shell::AccessGrant>(shell::AccessGrant{});
    };
    context.assets = [](std::string_view) { return shell::AssetResponse{}; };
    auto built = shell::headless::HeadlessShell::build(std::move(builder), std::move(context), {"quillmar"}, folders);
    ASSERT_TRUE(built) << built.error();
    shell_ = std::move(*built);
    main::CommandRuntime::Options options;
    options.workers = 2;
    runtime_ = main::manage_dispatch_states(shell_->app(), main::BuildSettings::from_build(), options);
    ASSERT_TRUE(shell_->start());
  }

  void TearDown() override {
    if (runtime_) runtime_->wait_idle(std::chrono::seconds(5));
    shell_.reset();
    runtime_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // One call from a window's page; the answer as {ok, json}.
  shell::headless::Answer call(const std::string& window, const std::string& name, std::string json = "{}") {
    shell::CallBody body;
    body.json = std::move(json);
    auto answer = shell_->call(window, name, body, {}, std::chrono::seconds(20));
    EXPECT_TRUE(answer) << name << " did not answer";
    return answer ? *answer : shell::headless::Answer{};
  }

  // The events delivered so far, as "window event payload" lines (the
  // window is empty for a broadcast that reached several windows).
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& d : shell_->deliveries()) {
      if (d.kind == shell::headless::Delivery::Kind::Event) out.push_back(d.window + " " + d.event + " " + d.json);
    }
    return out;
  }

  app::startup::SetupServices services_;
  std::string folder_;
  std::unique_ptr<shell::headless::HeadlessShell> shell_;
  std::shared_ptr<main::CommandRuntime> runtime_;
};

}  // namespace app::popup_test
