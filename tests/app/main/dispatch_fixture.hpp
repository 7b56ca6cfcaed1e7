// A headless shell with one "main" window and the command runtime, and a
// way to hand the dispatcher one call and wait for its one answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main/command_runtime.hpp"
#include "app/main/dispatch_states.hpp"
#include "app/main/dispatcher.hpp"
#include "app/startup/commands.hpp"
#include "app/startup/setup.hpp"
#include "shell/headless/headless_shell.hpp"

namespace app::main::testing {

struct Outcome {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  std::string json;
  bool answered_during_dispatch = false;
  bool answered_on_caller_thread = false;
};

struct Wiped {
  std::string what;
  std::size_t size = 0;
  bool all_zero = false;
};

class DispatchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quillmar-dispatch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    shell::Folders folders{folder_ + "/data", folder_ + "/config", folder_ + "/local", folder_ + "/cache",
                           folder_ + "/logs"};
    shell::Builder builder;
    commands_ = app::startup::assemble_commands();
    builder.command_handler(command_handler(commands_));
    // The program's own set-up hook registers the states the commands name.
    builder.setup([](shell::App& app) { return app::startup::setup(app, app::startup::SetupServices{}); });
    shell::ShellContext context;
    context.identity = {"Quillmar", "0.8.0", "org.quillmar.launcher", {}};
    shell::WindowDescription main;
    main.label = "main";
    context.windows.push_back(main);
    context.access = [](const shell::AccessRequest&) {
      return std::optional<shell::AccessGrant>(shell::AccessGrant{});
    };
    context.assets = [](std::string_view) { return shell::AssetResponse{}; };
    auto built = shell::headless::HeadlessShell::build(std::move(builder), std::move(context), {"quillmar"}, folders);
    ASSERT_TRUE(built) << built.error();
    shell_ = std::move(*built);
    CommandRuntime::Options options;
    options.workers = 2;
    options.wipe_witness = [this](std::string_view what, std::span<const char> bytes) {
      bool zero = true;
      for (char c : bytes) zero = zero && c == 0;
      std::lock_guard lock(wiped_mutex_);
      wiped_.push_back({std::string(what), bytes.size(), zero});
    };
    // Every master the commands may ask is on loopback, never the build's.
    BuildSettings settings = BuildSettings::from_build();
    ASSERT_TRUE(settings.set("master.address", "127.0.0.1:1"));
    runtime_ = manage_dispatch_states(shell_->app(), std::move(settings), options);
    ASSERT_TRUE(shell_->start());
  }

  void TearDown() override {
    if (runtime_) runtime_->wait_idle(std::chrono::seconds(5));
    shell_.reset();
    runtime_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Hands the dispatcher one call from the main window and waits, up to a
  // bound, for its answer.
  Outcome dispatch(const std::string& name, std::string json, bool raw = false,
                   std::shared_ptr<shell::Window> window = nullptr) {
    struct Shared {
      std::mutex mutex;
      std::condition_variable cv;
      Outcome outcome;
      std::thread::id thread;
    };
    auto shared = std::make_shared<Shared>();
    shell::Call call;
    call.name = name;
    call.body.raw = raw;
    if (raw) {
      call.body.bytes = std::move(json);
    } else {
      call.body.json = std::move(json);
    }
    call.window = window ? window : shell_->app().get_window("main");
    call.origin = "quillmar://localhost/index.html";
    call.open_channel = [this](std::uint64_t id) {
      return shell::ChannelSender(id, [this, id](std::string message) {
        std::lock_guard lock(wiped_mutex_);
        channel_messages_.emplace_back(id, std::move(message));
      });
    };
    call.responder = shell::Responder([shared](bool ok, std::string answer) {
      std::lock_guard lock(shared->mutex);
      shared->outcome.answered = true;
      shared->outcome.ok = ok;
      shared->outcome.json = std::move(answer);
      shared->thread = std::this_thread::get_id();
      shared->cv.notify_all();
    });
    // The shell keeps its own copy of the responder, as the router does, so
    // that a call the dispatcher drops stays unanswered here.
    shell::Responder kept = call.responder;
    const bool handled = dispatch_command(*commands_, std::move(call));
    std::unique_lock lock(shared->mutex);
    const bool during = shared->outcome.answered;
    if (handled) {
      shared->cv.wait_for(lock, answer_bound_, [&] { return shared->outcome.answered; });
    }
    Outcome outcome = shared->outcome;
    outcome.handled = handled;
    outcome.answered_during_dispatch = during;
    outcome.answered_on_caller_thread = outcome.answered && shared->thread == std::this_thread::get_id();
    return outcome;
  }

  std::vector<Wiped> wiped() {
    std::lock_guard lock(wiped_mutex_);
    return wiped_;
  }

  std::string folder_;
  std::shared_ptr<const Commands> commands_;
  std::unique_ptr<shell::headless::HeadlessShell> shell_;
  std::shared_ptr<CommandRuntime> runtime_;
  std::mutex wiped_mutex_;
  // How long dispatch() waits for a handled call's answer. Only a call that
  // never answers waits it out; calls with huge arguments take tens of seconds
  // under the sanitizers on a loaded machine.
  std::chrono::seconds answer_bound_{120};
  std::vector<Wiped> wiped_;
  std::vector<std::pair<std::uint64_t, std::string>> channel_messages_;
};

// The JSON text of a string rejection.
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace app::main::testing
