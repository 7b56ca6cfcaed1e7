// A headless shell with the program's start-up hooks (set-up, window
// events, second start) and a fake tray that records what was asked of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/startup/setup.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/services/tray_icon.hpp"

namespace app::services_test {

namespace services = shell::services;

// What the fake tray was asked; shared by the factory and its icons.
struct TrayLog {
  int created = 0;
  std::optional<services::TrayIconSpec> details;
  bool visible = false;
  std::string tooltip;
  std::optional<services::IconBitmap> icon;
  // Failures to give.
  std::optional<services::TrayError> fail_create;
  std::optional<services::TrayError> fail_visible;
  std::optional<services::TrayError> fail_tooltip;
  std::optional<services::TrayError> fail_icon;
  // The last wait for a notification area: its bound and its answer.
  int area_waits = 0;
  std::chrono::milliseconds area_within{0};
  std::function<void(bool)> answer_area;
};

class FakeTrayIcon final : public services::TrayIcon {
 public:
  explicit FakeTrayIcon(std::shared_ptr<TrayLog> log) : log_(std::move(log)) {}
  records::Result<void, services::TrayError> set_visible(bool visible) override {
    if (log_->fail_visible) return records::Err{*log_->fail_visible};
    log_->visible = visible;
    return {};
  }
  records::Result<void, services::TrayError> set_tooltip(const std::string& text) override {
    if (log_->fail_tooltip) return records::Err{*log_->fail_tooltip};
    log_->tooltip = text;
    return {};
  }
  records::Result<void, services::TrayError> set_icon(const services::IconBitmap& icon) override {
    if (log_->fail_icon) return records::Err{*log_->fail_icon};
    log_->icon = icon;
    return {};
  }

 private:
  std::shared_ptr<TrayLog> log_;
};

class FakeTrayFactory final : public services::TrayIconFactory {
 public:
  explicit FakeTrayFactory(std::shared_ptr<TrayLog> log) : log_(std::move(log)) {}
  records::Result<std::unique_ptr<services::TrayIcon>, services::TrayError> create(
      services::TrayIconSpec details) override {
    if (log_->fail_create) return records::Err{*log_->fail_create};
    ++log_->created;
    log_->visible = true;
    log_->tooltip = details.tooltip;
    log_->icon = details.icon;
    log_->details = std::move(details);
    return std::unique_ptr<services::TrayIcon>(new FakeTrayIcon(log_));
  }
  // The test answers the wait, when it chooses, through `answer_area`.
  void when_available(std::chrono::milliseconds within, std::function<void(bool)> done) override {
    ++log_->area_waits;
    log_->area_within = within;
    log_->answer_area = std::move(done);
  }
  // An area is there unless the icon is refused for want of one.
  bool available_now() const override { return log_->fail_create != services::TrayError::NoNotificationArea; }

 private:
  std::shared_ptr<TrayLog> log_;
};

struct Started {
  std::unique_ptr<shell::headless::HeadlessShell> shell;
  std::shared_ptr<TrayLog> tray;
  std::vector<std::string> registered;
  records::Result<void, std::string> started;
};

struct StartOptions {
  std::vector<std::string> args{"/usr/bin/quillmar"};
  shell::Folders folders{};
  bool with_tray = true;
  bool with_popup = false;
  std::optional<services::TrayError> fail_create;
  bool with_settings = false;
  std::string executable;  // the running program's path, as the shell finds it
};

// Builds the shell with the program's hooks and runs its start (the main
// window, then the set-up hook).
inline std::unique_ptr<Started> start(StartOptions options = {}) {
  auto result = std::make_unique<Started>();
  result->tray = std::make_shared<TrayLog>();
  result->tray->fail_create = options.fail_create;
  startup::SetupServices services;
  if (options.with_settings) services.settings = main::BuildSettings::from_build();
  if (options.with_tray) services.tray = std::make_shared<FakeTrayFactory>(result->tray);
  Started* raw = result.get();
  services.registered = [raw](std::string_view name) { raw->registered.emplace_back(name); };

  shell::Builder builder;
  builder.single_instance(&startup::on_second_instance);
  builder.setup([services](shell::App& a) { return startup::setup(a, services); });
  builder.on_window_event(&startup::forward_window_event);
  shell::ShellContext context;
  context.identity = {"Quillmar", "0.8.0", "org.quillmar.launcher", options.executable};
  shell::WindowDescription main;
  main.label = "main";
  context.windows.push_back(main);
  if (options.with_popup) {
    shell::WindowDescription popup;
    popup.label = "alert-popup";
    popup.page = "popup.html";
    popup.visible = false;
    context.windows.push_back(popup);
  }
  context.access = [](const shell::AccessRequest&) { return std::optional<shell::AccessGrant>(shell::AccessGrant{}); };
  context.assets = [](std::string_view) { return shell::AssetResponse{}; };
  auto built =
      shell::headless::HeadlessShell::build(std::move(builder), std::move(context), options.args, options.folders);
  if (!built) {
    ADD_FAILURE() << built.error();
    return result;
  }
  result->shell = std::move(*built);
  result->started = result->shell->start();
  return result;
}

}  // namespace app::services_test
