/*
 * Holds the fixed table of commands and the lookups over it. Each command that reads anything has
 * an array of ArgSpec entries, and its row in the table views that array next to the command's
 * name, kind, permission set and subject. A caller gets a row from find_command or command_table
 * and hands that same row to command_index or unavailable_text. Everything is constexpr data that
 * nothing changes after the build, so the lookups need no lock and the rows stay valid for the
 * whole run.
 */
#include "app/main/command_table.hpp"

namespace app::main {
namespace {

using K = ArgKind;
constexpr CommandKind S = CommandKind::quick;
// The table's second column uses these two letters: S answers at once on the main thread, A runs
// as a task. Changing a row's letter therefore changes the thread that its body has to be written
// for.
constexpr CommandKind A = CommandKind::task;

// The three entries from here on are shared by many arrays, so a change to a key or type here
// reaches every command that lists them.
constexpr ArgSpec kApp{"", K::app};
constexpr ArgSpec kTelemetry{"telemetry", K::state, "Telemetry"};
constexpr ArgSpec kSession{"session", K::record, "Session"};

// One array per command, in the order in which the command reads.
constexpr ArgSpec app_log_files[] = {kApp};
constexpr ArgSpec set_tray_tooltip[] = {kApp, {"text", K::text}};
constexpr ArgSpec set_close_to_tray[] = {kApp, {"enabled", K::boolean}};
constexpr ArgSpec set_start_at_login[] = {{"enabled", K::boolean}};
constexpr ArgSpec set_discord_presence[] = {kApp, {"presence", K::state, "Presence"}, {"enabled", K::boolean}};
// The event comes before the telemetry state, so a malformed event is the failure reported even
// when the state is missing too.
constexpr ArgSpec track_event[] = {{"event", K::record, "UiEvent"}, kTelemetry};
constexpr ArgSpec telemetry_status[] = {kTelemetry};
constexpr ArgSpec set_telemetry_shared[] = {{"shared", K::boolean}, kTelemetry};
// The key "state" does not identify a state: here it goes with SelfUpdateState, further down with
// ServerListState, CopyState and OfferBook. The type text is what tells them apart.
constexpr ArgSpec check_quillmar_update[] = {kApp, {"state", K::state, "SelfUpdateState"}, kTelemetry};
constexpr ArgSpec install_quillmar_update[] = {kApp, {"state", K::state, "SelfUpdateState"}, kTelemetry};
constexpr ArgSpec cancel_quillmar_update[] = {{"state", K::state, "SelfUpdateState"}};
// The page supplies session, background and onProgress; the last three entries are registered
// states. Only background may be left out, as its kind is the optional one.
constexpr ArgSpec browse_servers[] = {kSession,
                                      {"background", K::optional_boolean},
                                      {"onProgress", K::channel, "BrowseProgress"},
                                      {"state", K::state, "ServerListState"},
                                      {"remembered", K::state, "RememberedServers"},
                                      kTelemetry};
// Names the same state type as browse_servers and nothing else, so no argument says which browse
// is meant; the shared state is the only link between the two.
constexpr ArgSpec cancel_browse[] = {{"state", K::state, "ServerListState"}};
// With a bad address and a queryPort of 70000, which does not fit u16, the page hears about the
// address, because it is listed first.
constexpr ArgSpec check_server[] = {
    kSession, {"address", K::text}, {"queryPort", K::u16}, {"state", K::state, "ServerListState"}};
// The path is optional here, but identify_install below lists it as plain text and so cannot do
// without one.
constexpr ArgSpec detect_install[] = {{"selectedPath", K::optional_text}, kTelemetry};
constexpr ArgSpec identify_install[] = {{"path", K::text}};
constexpr ArgSpec pick_install_folder[] = {{"game", K::optional_enumeration, "TargetGame"}, kApp};
constexpr ArgSpec installation_storage[] = {{"path", K::text}};
constexpr ArgSpec pick_copy_destination[] = {{"sourcePath", K::text}, kApp};
constexpr ArgSpec copy_game_installation[] = {
    {"sourcePath", K::text}, {"destinationPath", K::text}, kApp, {"state", K::state, "CopyState"}};
constexpr ArgSpec cancel_game_installation_copy[] = {{"state", K::state, "CopyState"}};
// The engine is optional here and has the key savedEngine; select_engine requires it and calls it
// engine. Both name the EngineChoice type.
constexpr ArgSpec engine_overview[] = {{"path", K::text}, {"savedEngine", K::optional_enumeration, "EngineChoice"}};
constexpr ArgSpec select_engine[] = {{"path", K::text}, {"engine", K::enumeration, "EngineChoice"}};
constexpr ArgSpec openmohaa_status[] = {
    {"path", K::text}, {"channel", K::enumeration, "ReleaseChannel"}, {"state", K::state, "OfferBook"}};
// The page sends an offer's number, not a release channel. OfferBook is the state that
// openmohaa_status and cancel_openmohaa_install list as well, so all three meet in one object. The
// gate is shared with install_reborn.
constexpr ArgSpec install_openmohaa[] = {{"path", K::text},
                                         {"offerId", K::u64},
                                         kApp,
                                         {"gate", K::state, "EngineInstallGate"},
                                         {"state", K::state, "OfferBook"},
                                         kTelemetry};
constexpr ArgSpec cancel_openmohaa_install[] = {{"state", K::state, "OfferBook"}};
// Lists the same EngineInstallGate as install_openmohaa, but its cancelling goes through a state
// of its own, RebornCancel, where the other install uses its OfferBook.
constexpr ArgSpec install_reborn[] = {{"path", K::text},
                                      kApp,
                                      {"gate", K::state, "EngineInstallGate"},
                                      {"cancel", K::state, "RebornCancel"},
                                      kTelemetry};
constexpr ArgSpec cancel_reborn_install[] = {{"cancel", K::state, "RebornCancel"}};
// JoinCache is common to the three join commands. The key "listing" leads to the same
// ServerListState that the server commands list under "state", since states are looked up by type.
constexpr ArgSpec preview_join[] = {kSession,
                                    {"address", K::text},
                                    {"onProgress", K::channel, "PreviewProgress"},
                                    kApp,
                                    {"cache", K::state, "JoinCache"},
                                    {"listing", K::state, "ServerListState"},
                                    kTelemetry};
// Differs from preview_join only in the channel's key: onPreviewProgress instead of onProgress,
// with the same message type. A page has to use the right key for each command.
constexpr ArgSpec install_server_files[] = {kSession,
                                            {"address", K::text},
                                            {"onPreviewProgress", K::channel, "PreviewProgress"},
                                            kApp,
                                            {"cache", K::state, "JoinCache"},
                                            {"listing", K::state, "ServerListState"},
                                            kTelemetry};
// Takes no progress channel, unlike the two join commands above. The list of ids and
// acceptIncomplete are both required; of the page's arguments only source may be absent.
constexpr ArgSpec install_and_launch[] = {kSession,
                                          {"address", K::text},
                                          {"selectedCandidateIds", K::u64_list},
                                          {"acceptIncomplete", K::boolean},
                                          {"source", K::optional_enumeration, "JoinSource"},
                                          kApp,
                                          {"cache", K::state, "JoinCache"},
                                          {"listing", K::state, "ServerListState"},
                                          kTelemetry};
// Search is plain text, not optional text, so a page sends it even when it filters by nothing;
// mode is the one argument it may omit.
constexpr ArgSpec browse_catalogue[] = {kSession,
                                        {"kind", K::enumeration, "CatalogueKind"},
                                        {"search", K::text},
                                        {"sort", K::enumeration, "CatalogueSort"},
                                        {"mode", K::optional_enumeration, "MapMode"},
                                        {"page", K::usize},
                                        kApp,
                                        {"catalogue", K::state, "CatalogueState"}};
constexpr ArgSpec catalogue_image[] = {
    {"id", K::u64}, {"index", K::usize}, {"catalogue", K::state, "CatalogueState"}};
constexpr ArgSpec catalogue_played_now[] = {
    kSession, {"maps", K::text_list}, {"fresh", K::boolean}, kApp, {"catalogue", K::state, "CatalogueState"}};
constexpr ArgSpec install_catalogue_item[] = {kSession,
                                              {"id", K::u64},
                                              {"onProgress", K::channel, "CatalogueInstallStep"},
                                              kApp,
                                              {"catalogue", K::state, "CatalogueState"},
                                              kTelemetry};
// The one cancel command that takes an id: the others list a state alone. The id has the same key
// and kind as in install_catalogue_item, so a page can pass the number it started the install
// with.
constexpr ArgSpec cancel_catalogue_install[] = {{"id", K::u64}, {"catalogue", K::state, "CatalogueState"}};
constexpr ArgSpec installed_content[] = {kSession, kApp};
constexpr ArgSpec remove_installed_item[] = {kSession, {"filename", K::text}, kApp, kTelemetry};
constexpr ArgSpec admin_servers[] = {{"admin", K::state, "AdminState"}};
// The empty braces fill the type field, which a text does not use, so that true lands in the
// fourth field, secret. This is the only entry in the table data with that mark; without it the
// password would be treated like ordinary text.
constexpr ArgSpec add_admin_server[] = {
    {"address", K::text}, {"password", K::text, {}, true}, {"admin", K::state, "AdminState"}, kTelemetry};
constexpr ArgSpec remove_admin_server[] = {{"address", K::text}, {"admin", K::state, "AdminState"}};
constexpr ArgSpec admin_status[] = {{"address", K::text}, {"admin", K::state, "AdminState"}};
// No password is listed here: the server is named by its address, and AdminState is the state
// shared with add_admin_server.
constexpr ArgSpec admin_action[] = {
    {"address", K::text}, {"action", K::record, "ActionRequest"}, {"admin", K::state, "AdminState"}, kTelemetry};
constexpr ArgSpec show_alert_popup[] = {kApp, {"card", K::record, "Card"}, {"sound", K::boolean}};
constexpr ArgSpec send_quillmar_notice[] = {kApp, {"title", K::text}, {"body", K::text}, {"sound", K::boolean}};
constexpr ArgSpec send_player_notification[] = {kApp,
                                                {"eventId", K::text},
                                                {"hostname", K::text},
                                                {"count", K::u32},
                                                {"detail", K::optional_text},
                                                {"sound", K::boolean}};
constexpr ArgSpec read_watched_server[] = {
    {"address", K::text}, {"queryPort", K::u16}, {"game", K::enumeration, "TargetGame"}};
constexpr ArgSpec alert_popup_ready[] = {kApp};
// The key "action" is a text here but an ActionRequest record in admin_action, so the key alone
// does not tell how a value is read.
constexpr ArgSpec alert_popup_action[] = {kApp, {"action", K::text}, {"eventId", K::text}};
constexpr ArgSpec fit_alert_popup[] = {kApp, {"height", K::number}};

// For rows whose command reads nothing at all. A command that needs just the application handle
// still lists an array, as app_log_files does.
constexpr std::span<const ArgSpec> none{};

// Each span takes its length from its array, so a new argument needs no change here. All arrays
// have the same element type, so the compiler accepts a row that names another command's array. A
// new row needs command_count raised: too many rows do not compile, but too few leave an entry
// with an empty name at the end. The set is separate from the subject: show_alert_popup and
// alert_popup_ready share a subject but belong to "alerts" and "alert-popup", so different windows
// may be allowed to call them.
constexpr std::array<CommandSpec, command_count> table{{
    {"app_log_files", S, app_log_files, "shell", "The log files are"},
    {"set_tray_tooltip", S, set_tray_tooltip, "shell", "The tray icon is"},
    {"set_close_to_tray", S, set_close_to_tray, "shell", "The tray icon is"},
    {"start_at_login", S, none, "shell", "Start at sign-in is"},
    {"set_start_at_login", S, set_start_at_login, "shell", "Start at sign-in is"},
    {"set_discord_presence", S, set_discord_presence, "shell", "Discord presence is"},
    {"discord_running", A, none, "shell", "Discord presence is"},
    {"build_features", S, none, "shell", "What this build can do is"},
    {"track_event", S, track_event, "telemetry", "Usage statistics are"},
    {"telemetry_status", S, telemetry_status, "telemetry", "Usage statistics are"},
    {"set_telemetry_shared", S, set_telemetry_shared, "telemetry", "Usage statistics are"},
    {"check_quillmar_update", A, check_quillmar_update, "self-update", "Updating Quillmar is"},
    {"install_quillmar_update", A, install_quillmar_update, "self-update", "Updating Quillmar is"},
    {"cancel_quillmar_update", S, cancel_quillmar_update, "self-update", "Updating Quillmar is"},
    {"browse_servers", A, browse_servers, "servers", "The server list is"},
    {"cancel_browse", S, cancel_browse, "servers", "The server list is"},
    {"check_server", A, check_server, "servers", "The server list is"},
    {"detect_install", S, detect_install, "installation", "Finding the game folder is"},
    {"identify_install", S, identify_install, "installation", "Finding the game folder is"},
    {"pick_install_folder", A, pick_install_folder, "installation", "Finding the game folder is"},
    {"installation_storage", A, installation_storage, "installation", "Finding the game folder is"},
    {"pick_copy_destination", A, pick_copy_destination, "installation", "Copying the game folder is"},
    {"copy_game_installation", A, copy_game_installation, "installation", "Copying the game folder is"},
    {"cancel_game_installation_copy", S, cancel_game_installation_copy, "installation", "Copying the game folder is"},
    {"engine_overview", S, engine_overview, "engines", "Choosing the game's engine is"},
    {"select_engine", S, select_engine, "engines", "Choosing the game's engine is"},
    {"openmohaa_status", A, openmohaa_status, "engines", "Installing OpenMoHAA is"},
    {"install_openmohaa", A, install_openmohaa, "engines", "Installing OpenMoHAA is"},
    {"cancel_openmohaa_install", S, cancel_openmohaa_install, "engines", "Installing OpenMoHAA is"},
    {"install_reborn", A, install_reborn, "engines", "Installing Reborn is"},
    {"cancel_reborn_install", S, cancel_reborn_install, "engines", "Installing Reborn is"},
    {"check_windows_runner", A, none, "engines", "Choosing the game's engine is"},
    {"preview_join", A, preview_join, "join", "Joining servers is"},
    {"install_server_files", A, install_server_files, "join", "Joining servers is"},
    {"install_and_launch", A, install_and_launch, "join", "Joining servers is"},
    {"browse_catalogue", A, browse_catalogue, "catalogue", "The maps and mods catalogue is"},
    {"catalogue_image", A, catalogue_image, "catalogue", "The maps and mods catalogue is"},
    {"catalogue_played_now", A, catalogue_played_now, "catalogue", "The maps and mods catalogue is"},
    {"install_catalogue_item", A, install_catalogue_item, "catalogue", "The maps and mods catalogue is"},
    {"cancel_catalogue_install", S, cancel_catalogue_install, "catalogue", "The maps and mods catalogue is"},
    {"installed_content", A, installed_content, "catalogue", "The maps and mods catalogue is"},
    {"remove_installed_item", A, remove_installed_item, "catalogue", "The maps and mods catalogue is"},
    {"admin_servers", S, admin_servers, "admin", "Server administration is"},
    {"add_admin_server", A, add_admin_server, "admin", "Server administration is"},
    {"remove_admin_server", A, remove_admin_server, "admin", "Server administration is"},
    {"admin_status", A, admin_status, "admin", "Server administration is"},
    {"admin_action", A, admin_action, "admin", "Server administration is"},
    {"show_alert_popup", A, show_alert_popup, "alerts", "The alert pop-up is"},
    {"popup_supported", S, none, "alerts", "The alert pop-up is"},
    {"send_quillmar_notice", A, send_quillmar_notice, "alerts", "Desktop notifications are"},
    {"send_player_notification", A, send_player_notification, "alerts", "Desktop notifications are"},
    {"open_notification_settings", S, none, "alerts", "Desktop notifications are"},
    {"game_client_running", A, none, "alerts", "The running-game check is"},
    {"read_watched_server", A, read_watched_server, "alerts", "Watching servers is"},
    {"alert_popup_ready", S, alert_popup_ready, "alert-popup", "The alert pop-up is"},
    {"alert_popup_action", S, alert_popup_action, "alert-popup", "The alert pop-up is"},
    {"fit_alert_popup", S, fit_alert_popup, "alert-popup", "The alert pop-up is"},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

// Walks the rows in order, so of two rows with one name the second would never be found. The
// pointer leads into the table itself, not to a copy, which is what command_index needs.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& details : table) {
    if (details.name == name) return &details;
  }
  return nullptr;
}

// The subject brings its own verb, singular or plural, and the appended text brings the space:
// "Usage statistics are" gives "Usage statistics are not available in this build." A subject must
// therefore not end in a space.
std::string unavailable_text(const CommandSpec& details) {
  std::string text(details.subject);
  text.append(" not available in this build.");
  return text;
}

// Subtracts addresses, so a copy of a row will not do, even with equal content. For example, the
// row of browse_servers is the fifteenth and gives 14.
std::size_t command_index(const CommandSpec& details) { return static_cast<std::size_t>(&details - table.data()); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added.
std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::app: return "app";
    case ArgKind::text: return "text";
    case ArgKind::optional_text: return "optional text";
    case ArgKind::boolean: return "boolean";
    case ArgKind::optional_boolean: return "optional boolean";
    case ArgKind::number: return "number";
    case ArgKind::u16: return "u16";
    case ArgKind::u32: return "u32";
    case ArgKind::u64: return "u64";
    case ArgKind::usize: return "usize";
    case ArgKind::text_list: return "list of texts";
    case ArgKind::u64_list: return "list of u64";
    case ArgKind::enumeration: return "enumeration";
    case ArgKind::optional_enumeration: return "optional enumeration";
    case ArgKind::record: return "record";
    case ArgKind::channel: return "channel";
    case ArgKind::state: return "state";
  }
  // Every enumerator returns above, so only a value cast from outside the enumeration gets here.
  return "unknown";
}

}  // namespace app::main
