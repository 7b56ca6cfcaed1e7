/*
 * Maps a command's name to the function that runs it, and supplies a refusal sentence for commands
 * that have no function here. `body_of` looks in a table of quick bodies, then in one of task
 * bodies, and falls back to a refusing body of the command's kind. The quick bodies are thin: they
 * fetch shared state or read arguments from the call, hand over to the subsystem and turn its
 * result into an answer or a rejection. The cancel bodies work only through state shared with the
 * running work.
 */
#include "app/main/command_bodies.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "app/autostart/autostart.hpp"
#include "app/installation/identify_install.hpp"
#include "app/logs/event.hpp"
#include "app/logs/setup.hpp"
#include "app/main/server_bodies.hpp"
#include "app/servers/server_list.hpp"
#include "app/startup/pending_states.hpp"
#include "app/telemetry/commands.hpp"
#include "records/json/json.hpp"
#include "records/ui_event.hpp"
#include "app/session/program_context.hpp"
#include "app/tray/tray.hpp"
#include "records/json/writer.hpp"

namespace app::main {
namespace {

// The feature each command belongs to, as the unavailability sentence names it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 55> features{{
    {"app_log_files", "The log files are"},
    {"set_tray_tooltip", "The tray icon is"},
    {"set_close_to_tray", "The tray icon is"},
    {"start_at_login", "Start at sign-in is"},
    {"set_start_at_login", "Start at sign-in is"},
    {"set_discord_presence", "Discord presence is"},
    {"discord_running", "Discord presence is"},
    {"track_event", "Usage statistics are"},
    {"telemetry_status", "Usage statistics are"},
    {"set_telemetry_shared", "Usage statistics are"},
    {"check_quillmar_update", "Updating Quillmar is"},
    {"install_quillmar_update", "Updating Quillmar is"},
    {"cancel_quillmar_update", "Updating Quillmar is"},
    {"browse_servers", "The server list is"},
    {"cancel_browse", "The server list is"},
    {"check_server", "The server list is"},
    {"detect_install", "Finding the game folder is"},
    {"identify_install", "Finding the game folder is"},
    {"pick_install_folder", "Finding the game folder is"},
    {"installation_storage", "Finding the game folder is"},
    {"pick_copy_destination", "Copying the game folder is"},
    {"copy_game_installation", "Copying the game folder is"},
    {"cancel_game_installation_copy", "Copying the game folder is"},
    {"engine_overview", "Choosing the game's engine is"},
    {"select_engine", "Choosing the game's engine is"},
    {"openmohaa_status", "Installing OpenMoHAA is"},
    {"install_openmohaa", "Installing OpenMoHAA is"},
    {"cancel_openmohaa_install", "Installing OpenMoHAA is"},
    {"install_reborn", "Installing Reborn is"},
    {"cancel_reborn_install", "Installing Reborn is"},
    {"preview_join", "Joining servers is"},
    {"install_server_files", "Joining servers is"},
    {"install_and_launch", "Joining servers is"},
    {"browse_catalogue", "The maps and mods catalogue is"},
    {"catalogue_image", "The maps and mods catalogue is"},
    {"catalogue_played_now", "The maps and mods catalogue is"},
    {"install_catalogue_item", "The maps and mods catalogue is"},
    {"cancel_catalogue_install", "The maps and mods catalogue is"},
    {"installed_content", "The maps and mods catalogue is"},
    {"remove_installed_item", "The maps and mods catalogue is"},
    {"admin_servers", "Server administration is"},
    {"add_admin_server", "Server administration is"},
    {"remove_admin_server", "Server administration is"},
    {"admin_status", "Server administration is"},
    {"admin_action", "Server administration is"},
    {"show_alert_popup", "The alert pop-up is"},
    {"popup_supported", "The alert pop-up is"},
    {"send_quillmar_notice", "Desktop notifications are"},
    {"send_player_notification", "Desktop notifications are"},
    {"open_notification_settings", "Desktop notifications are"},
    {"game_client_running", "The running-game check is"},
    {"read_watched_server", "Watching servers is"},
    {"alert_popup_ready", "The alert pop-up is"},
    {"alert_popup_action", "The alert pop-up is"},
    {"fit_alert_popup", "The alert pop-up is"},
}};

Answer unavailable(Invocation& call) { return reject_text(unavailable_text(call.details)); }

// The coroutine form of the refusal, for commands whose caller awaits a task. It holds `call` by
// reference, so the invocation must outlive the awaitable.
asio::awaitable<Answer> unavailable_task(Invocation& call) { co_return unavailable(call); }


// For work that yields nothing but success or an error text: success becomes JSON null, an error
// rejects the call with that text.
Answer text_or_null(const records::Result<void, std::string>& done) {
  if (!done) return reject_text(done.error());
  return resolve_null();
}

// The pop-up window can be drawn on every desktop this program runs on.
Answer popup_supported(Invocation&) { return resolve_bool(true); }

// The privacy commands and the interface's own events.
Answer telemetry_status(Invocation& call) {
  auto& telemetry = state<app::telemetry::Telemetry>(call, "telemetry");
  return *records::json::write_compact(app::telemetry::telemetry_status(telemetry));
}
// Answers with the status that the change returned instead of null, so the page gets the resulting
// state from the same call.
Answer set_telemetry_shared(Invocation& call) {
  auto& telemetry = state<app::telemetry::Telemetry>(call, "telemetry");
  auto status = app::telemetry::set_telemetry_shared(telemetry, call.args.get<bool>("shared"));
  if (!status) return reject_text(status.error());
  return *records::json::write_compact(*status);
}
// The page gets null and learns nothing about what became of the event.
Answer track_event(Invocation& call) {
  auto& telemetry = state<app::telemetry::Telemetry>(call, "telemetry");
  app::telemetry::track_event(telemetry, call.args.get<records::UiEvent>("event"));
  return resolve_null();
}

// The cancellations only set their flag or move the generation on; the work
// they stop notices it and answers its own call.
Answer cancel_quillmar_update(Invocation& call) {
  // A counter, unlike the flags of the other cancellations: it is never set back here, and a
  // second cancel just moves it again, say from 4 to 5 and then to 6.
  state<app::startup::SelfUpdateState>(call, "state").cancel_generation.fetch_add(1);
  return resolve_null();
}
// The null answer says only that the flag is set, not that the install has stopped. Setting it
// twice is the same as once, and nothing here clears it again.
Answer cancel_reborn_install(Invocation& call) {
  state<app::startup::RebornCancel>(call, "cancel").cancelled.store(true);
  return resolve_null();
}
Answer cancel_openmohaa_install(Invocation& call) {
  state<app::startup::OfferBook>(call, "state").cancel.store(true);
  return resolve_null();
}
// Wakes the running browse, or leaves one request for the next browse to
// find (and drop) before it starts its sweep.
Answer cancel_browse(Invocation& call) {
  app::logs::info("quillmar_app::servers", "browse cancellation requested");
  state<app::servers::ServerListState>(call, "state").cancel.signal();
  return resolve_null();
}
Answer cancel_game_installation_copy(Invocation& call) {
  state<app::startup::CopyState>(call, "state").cancel.store(true);
  return resolve_null();
}

Answer set_close_to_tray(Invocation& call) {
  return text_or_null(app::tray::set_close_to_tray(call.app(), call.args.get<bool>("enabled")));
}
Answer set_tray_tooltip(Invocation& call) {
  return text_or_null(app::tray::set_tray_tooltip(call.app(), call.args.get<std::string>("text")));
}
Answer app_log_files(Invocation& call) {
  auto files = app::logs::app_log_files(call.app());
  if (!files) return reject_text(files.error());
  return app::logs::to_json(*files);
}

// Two questions are answered in turn: `!enabled` asks whether the setting could be read,
// `*enabled` is the setting itself. A successful read of false therefore resolves to false and is
// not a rejection.
Answer start_at_login(Invocation& call) {
  auto enabled = app::autostart::start_at_login(call.app());
  if (!enabled) return reject_text(enabled.error());
  return resolve_bool(*enabled);
}
Answer set_start_at_login(Invocation& call) {
  return text_or_null(
      app::autostart::set_start_at_login(call.app(), call.args.get<bool>("enabled"), app::session::program_profile()));
}

// A failed identification rejects with its error text; otherwise the result is moved into the
// answer without further shaping.
Answer identify_install(Invocation& call) {
  auto installation = app::installation::identify_install(call.args.get<std::string>("path"));
  if (!installation) return reject_text(installation.error());
  return std::move(*installation);
}

}  // namespace

// Builds the sentence from the feature table: "cancel_browse" gives "The server list is not
// available in this build." A name without a row keeps the general subject, "This feature is". The
// subjects carry their own verb so that singular and plural both read correctly, as in "The log
// files are".
std::string unavailable_text(const CommandSpec& details) {
  std::string_view subject = "This feature is";
  for (const auto& [name, feature] : features) {
    if (name == details.name) subject = feature;
  }
  std::string text(subject);
  text.append(" not available in this build.");
  return text;
}

// The tables are searched by name alone and win over the command's kind, which is read only for
// the fallback. A command must therefore stand in the table that fits its kind, or the caller
// finds the pointer it expects null. "preview_join" is in neither table, so its kind chooses
// between `unavailable` and `unavailable_task`.
CommandBody body_of(const CommandSpec& details) {
  static constexpr std::array<std::pair<std::string_view, QuickBody>, 15> quick{{
      {"popup_supported", &popup_supported},
      {"telemetry_status", &telemetry_status},
      {"set_telemetry_shared", &set_telemetry_shared},
      {"track_event", &track_event},
      {"cancel_quillmar_update", &cancel_quillmar_update},
      {"cancel_reborn_install", &cancel_reborn_install},
      {"cancel_openmohaa_install", &cancel_openmohaa_install},
      {"cancel_game_installation_copy", &cancel_game_installation_copy},
      {"cancel_browse", &cancel_browse},
      {"set_close_to_tray", &set_close_to_tray},
      {"set_tray_tooltip", &set_tray_tooltip},
      {"app_log_files", &app_log_files},
      {"identify_install", &identify_install},
      {"start_at_login", &start_at_login},
      {"set_start_at_login", &set_start_at_login},
  }};
  for (const auto& [name, body] : quick) {
    // Only one pointer is named; the other keeps its null default, which is what tells quick and
    // task bodies apart.
    if (name == details.name) return {.quick = body};
  }
  // These coroutines come from outside this namespace block's own bodies. Adding a row means
  // raising the array size too, since too many rows don't compile and spare ones hold an empty
  // name with a null body.
  static constexpr std::array<std::pair<std::string_view, TaskBody>, 2> tasks{{
      {"browse_servers", &browse_servers},
      {"check_server", &check_server},
  }};
  for (const auto& [name, body] : tasks) {
    if (name == details.name) return {.task = body};
  }
  if (details.kind == CommandKind::quick) return {.quick = &unavailable};
  return {.task = &unavailable_task};
}

}  // namespace app::main
