/*
 * Brings the program up on the main thread and answers the shell's later callbacks. Set-up runs as
 * one ordered sequence: the log first, then the narrowing of modes, the command runtime, and the
 * shared states that commands look up by type. Slow clean-up goes to the runtime's blocking work
 * so that the window is not held up. After that, a second start only brings the window back, and
 * window events are either logged here or passed to the tray.
 */
#include "app/startup/setup.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/admin/state.hpp"
#include "app/autostart/autostart.hpp"
#include "app/catalogue/state.hpp"
#include "app/engines/install_gate.hpp"
#include "app/engines/openmohaa/offers.hpp"
#include "app/engines/reborn/cancel.hpp"
#include "app/icons/icons.hpp"
#include "app/installation/copy.hpp"
#include "app/installed/record.hpp"
#include "app/join/cache.hpp"
#include "app/logs/event.hpp"
#include "app/logs/setup.hpp"
#include "app/main/dispatch_states.hpp"
#include "app/notice/notice.hpp"
#include "app/popup/popup.hpp"
#include "app/presence/bodies.hpp"
#include "app/self_update/state.hpp"
#include "app/servers/remembered.hpp"
#include "app/servers/server_list.hpp"
#include "app/startup/leftovers.hpp"
#include "app/startup/private_modes.hpp"
#include "app/telemetry/commands.hpp"
#include "app/tray/tray.hpp"
#include "core/content/staged_download.hpp"

namespace app::startup {
namespace {

constexpr const char* servers_target = "quillmar_app::servers";
constexpr const char* admin_target = "quillmar_app::admin";
constexpr const char* window_target = "quillmar_app::window";

// A list file in the per-user data folder, or none (with the reason) when
// that folder is not known.
// Registers one state and tells the observer.
class Registrar {
 public:
  // Both references are kept, not copied, so a Registrar must not outlive the set-up call that
  // made it.
  Registrar(shell::App& app, const SetupServices& services) : app_(app), services_(services) {}
  template <class T>
  void keep(std::string_view name, std::shared_ptr<T> value) {
    // The state is registered before the observer hears its name, so an observer may already look
    // it up. The observer is optional, and calling an empty std::function would throw.
    app_.manage(std::move(value));
    if (services_.registered) services_.registered(name);
  }

 private:
  shell::App& app_;
  const SetupServices& services_;
};

records::Result<std::filesystem::path, std::string> data_file(const shell::App& app, const char* name) {
  const std::filesystem::path folder = app.folders().data;
  // A relative folder is refused along with an empty one, because it would resolve against
  // whatever working folder the program was started from.
  if (folder.empty() || !folder.is_absolute()) {
    return records::Err{std::string("the per-user data folder of Quillmar is not known")};
  }
  return folder / name;
}

records::Result<void, std::string> set_title_bar_icon(shell::App& app) {
  auto window = app.get_window("main");
  // Having no main window counts as success; only a failed scale reading or a refused icon is an
  // error.
  if (!window) return {};
  auto scale = window->scale_factor();
  if (!scale) return records::Err{std::string(shell::message(scale.error()))};
  if (auto set = window->set_icon(icons::title_bar_icon(*scale)); !set) {
    return records::Err{std::string(shell::message(set.error()))};
  }
  return {};
}

// Registers two states. Without a data folder the second is still registered, holding no path, so
// code that looks it up finds it and only the saving is lost.
void init_remembered_servers(shell::App& app, Registrar& keep) {
  keep.keep("ServerListState", std::make_shared<app::servers::ServerListState>());
  std::optional<std::filesystem::path> remembered;
  if (auto path = data_file(app, "remembered-servers.json")) {
    remembered = *path;
  } else {
    logs::warn(servers_target, "no app data directory; the server list will not survive a master outage",
               {{"error", path.error()}});
  }
  keep.keep("RememberedServers", std::make_shared<app::servers::RememberedServers>(std::move(remembered)));
}

// Follows the same pattern as the remembered servers: a missing data folder gives a warning and a
// state without a file, not a failed start.
void manage_admin_state(shell::App& app, Registrar& keep, const SetupServices& services) {
  std::optional<std::filesystem::path> list;
  if (auto path = data_file(app, "admin-servers.json")) {
    list = *path;
  } else {
    logs::warn(admin_target, "no app data directory; servers added to Admin will not be kept",
               {{"error", path.error()}});
  }
  keep.keep("AdminState", std::make_shared<app::admin::AdminState>(std::move(list), services.credentials));
}

}  // namespace

bool starts_in_background(const std::vector<std::string>& args) {
  // The size test comes first because begin() + 1 is not valid on an empty list. {"quillmar",
  // "--background"} gives true; {"--background"} alone gives false, as the first entry is taken as
  // the program's path.
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), background_flag) != args.end();
}

records::Result<void, std::string> setup(shell::App& app, const SetupServices& services) {
  Registrar keep(app, services);
  // The log comes before the other steps, since those below report their failures through it.
  logs::init(app);
  // What an older build left open is the player's alone from this start on.
  narrow_private_modes(app.folders(), app.identity().identifier);
  // An entry another copy of the program wrote starts this one from now on.
  autostart::refresh_entry_at_start(app);
  // This must stay ahead of the telemetry step, which looks up the registered command runtime to
  // run its own work on.
  if (services.settings) {
    auto runtime = main::manage_dispatch_states(app, *services.settings);
    // The record path is worked out now, on the main thread, and moved into the job, so the job
    // does not touch the app from another thread. Without a path only the staging sweep runs.
    runtime->spawn_blocking([record = app::installed::record_path_in(app.folders().data)] {
      sweep_left_staging(core::content::system_temporary_folder());
      if (record) finish_left_removals(*record);
    });
  }
  // Registered directly and not through the Registrar, so the observer is not told of it; the same
  // holds for the notice service below.
  if (services.folder_picker) app.manage<shell::services::FolderPicker>(services.folder_picker());
  keep.keep("Telemetry", app::telemetry::set_up(app));
  keep.keep("TrayState", std::make_shared<tray::TrayState>(services.tray));
  keep.keep("PopupState", std::make_shared<popup::PopupState>());
  // The notifier is built here, on the main thread, so that clicks come
  // back on the main loop.
  app.manage(std::make_shared<notice::NoticeService>(
      notice::NoticeService{services.notifier ? services.notifier() : nullptr}));
  // An error leaves set-up at once, so none of the states below this line are registered.
  if (auto icon = set_title_bar_icon(app); !icon) return icon;
  // The tray state is already registered by this point.
  if (starts_in_background(app.args())) tray::start_hidden(app);
  keep.keep("CopyState", std::make_shared<app::installation::CopyState>());
  keep.keep("EngineInstallGate", std::make_shared<app::engines::EngineInstallGate>());
  keep.keep("OfferBook", std::make_shared<app::engines::openmohaa::OfferBook>());
  keep.keep("RebornCancel", std::make_shared<app::engines::reborn::RebornCancel>());
  init_remembered_servers(app, keep);
  keep.keep("JoinCache", std::make_shared<app::join::JoinCache>());
  keep.keep("Presence", app::presence::make_presence(app));
  keep.keep("CatalogueState", std::make_shared<app::catalogue::CatalogueState>());
  manage_admin_state(app, keep, services);
  keep.keep("SelfUpdateState", std::make_shared<self_update::SelfUpdateState>());
  return {};
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string&) {
  // Here the whole list is searched, the first entry included. A sign-in start of a second copy
  // therefore leaves the window as it is.
  if (std::find(args.begin(), args.end(), background_flag) != args.end()) return;
  tray::show_main_window(app);
}

void forward_window_event(shell::Window& window, shell::WindowEvent& event) {
  // Crash, mapped and painted events end here with a log line; every other kind reaches the tray
  // handler in the last line.
  if (event.kind() == shell::WindowEvent::Kind::PageCrashed) {
    logs::warn(window_target,
               event.reloaded() ? "page process ended; reloading the page"
                                : "page process ended again within a minute; asking to reload",
               {{"window", window.label()}, {"error", event.crash_reason()}});
    return;
  }
  // The start's two moments the player sees, for timing a start from the
  // log (QUILLMAR_LOG=quillmar_app::window=debug).
  if (event.kind() == shell::WindowEvent::Kind::Mapped) {
    logs::debug(window_target, "window mapped", {{"window", window.label()}});
    return;
  }
  if (event.kind() == shell::WindowEvent::Kind::PagePainted) {
    logs::debug(window_target, "page painted", {{"window", window.label()}});
    return;
  }
  tray::on_main_window_event(window, event);
}

}  // namespace app::startup
