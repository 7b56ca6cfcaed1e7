/*
 * Shows desktop notifications for the page and opens the desktop's notification settings. Both
 * sending commands check their texts first, then build a self-contained job with the click handler
 * inside, run it on the blocking pool and await its result. A click leads back into the program
 * through the alert's open event or the main window. Refused input, a missing notifier and a
 * failed show each come back as an error text.
 */
#include "app/notice/bodies.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/notice/notice.hpp"
#include "app/telemetry/service.hpp"
#include "app/tray/tray.hpp"
#include "host/desktop/notification_settings.hpp"
#include "host/run_blocking.hpp"

namespace app::notice {

namespace {

using ShowResult = records::Result<void, std::string>;

// The work of showing one notification: a player alert's click (or its
// "Join") opens that alert; a plain notice's click brings the main window
// forward. Built outside the coroutines that await it.
std::function<ShowResult()> toast_job(shell::App& app, shell::services::Notification notification,
                                      std::optional<std::string> event_id) {
  const auto service = app.state<NoticeService>();
  // A missing notifier still yields a job, one that only fails with the fixed text, so the caller
  // has a single path for both cases.
  if (!service || !service->notifier) {
    return [] { return ShowResult(records::Err{std::string(no_notifier_text)}); };
  }
  shell::App* handle = &app;  // the application outlives every notification
  shell::services::ActivationHandler on_click;
  // With an event id the notification gets its join action, and the handler tells the two clicks
  // apart by the argument: "join" opens the alert to join, anything else just opens it. The id is
  // copied into the handler because a click can come long after this function has returned.
  if (event_id) {
    notification.join_action = true;
    on_click = [handle, id = *event_id](const std::string& argument) {
      open_player_alert(*handle, id, argument == "join", records::AlertVia::Notification);
    };
  } else {
    on_click = [handle](const std::string&) { tray::show_main_window(*handle); };
  }
  // The job runs later on another thread, so it owns all it uses: a share of the notifier, the
  // notification and the click handler.
  return [notifier = service->notifier, notification = std::move(notification), on_click = std::move(on_click)]() {
    auto shown = notifier->show(notification, on_click);
    if (!shown) return ShowResult(records::Err{std::string(shell::services::message(shown.error()))});
    return ShowResult();
  };
}

// Shows one notification on the blocking pool and awaits it.
asio::awaitable<ShowResult> show_toast(shell::App& app, main::CommandRuntime& runtime,
                                       shell::services::Notification notification,
                                       std::optional<std::string> event_id) {
  // The state lookup in toast_job happens here, before the switch to the pool; only the finished
  // job is handed over.
  std::function<ShowResult()> job = toast_job(app, std::move(notification), std::move(event_id));
  co_return co_await host::run_blocking<ShowResult>(runtime.blocking(), std::move(job));
}

}  // namespace

namespace bodies {

asio::awaitable<ShowResult> send_quillmar_notice(shell::App& app, std::string title, std::string body, bool sound,
                                                 main::CommandRuntime& runtime) {
  // Checked before any job is built, so a refused notice never reaches the notifier.
  if (!notice_acceptable(title, body)) co_return records::Err{std::string(invalid_notice_text)};
  shell::services::Notification notification{title, body, sound, false};
  auto shown = co_await show_toast(app, runtime, std::move(notification), std::nullopt);
  co_return shown;
}

asio::awaitable<ShowResult> send_player_notification(shell::App& app, std::string event_id, std::string hostname,
                                                     std::uint32_t count, std::optional<std::string> detail, bool sound,
                                                     main::CommandRuntime& runtime) {
  auto worded = word_player_alert(event_id, hostname, count, detail);
  if (!worded) co_return records::Err{std::string(invalid_player_alert_text)};
  shell::services::Notification notification{worded->title, worded->body, sound, true};
  auto shown = co_await show_toast(app, runtime, std::move(notification), event_id);
  // A failed show returns before the telemetry below, so AlertShown is recorded only for alerts
  // that the notifier accepted. Without registered telemetry the command still succeeds.
  if (!shown) co_return shown;
  if (const auto telemetry = app.state<app::telemetry::Telemetry>()) {
    app::telemetry::capture(*telemetry, records::telemetry_event::AlertShown{records::AlertVia::Notification});
  }
  co_return shown;
}

main::Answer open_notification_settings(shell::App& app) {
  // A registered opener (tests register a fake), else the desktop's own.
  auto settings = app.state<host::desktop::NotificationSettings>();
  // The desktop's own opener is built for this call alone and is not registered, so a later call
  // reads the environment again.
  if (!settings) {
    settings = std::make_shared<host::desktop::SystemNotificationSettings>(
        host::desktop::SystemNotificationSettings::from_environment());
  }
  auto opened = settings->open();
  if (!opened) return main::reject_text(std::string(host::desktop::message(opened.error())));
  return main::resolve_null();
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  // The sending commands are tasks because they await the blocking pool; opening the settings is
  // quick and runs on the main thread. The keys follow the order of the bodies' parameters,
  // leaving out the app and the runtime.
  constexpr main::Availability notifications{"alerts", "Desktop notifications are"};
  registry.task<&bodies::send_quillmar_notice>("send_quillmar_notice", notifications,
                                               main::keys("title", "body", "sound"));
  registry.task<&bodies::send_player_notification>("send_player_notification", notifications,
                                                   main::keys("eventId", "hostname", "count", "detail", "sound"));
  registry.quick<&bodies::open_notification_settings>("open_notification_settings", notifications);
}

}  // namespace app::notice
