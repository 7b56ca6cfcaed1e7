/*
 * Answers what engines a game folder can run and switches the active one. Both commands end in
 * `overview_after`, which identifies the folder, cleans and mends it, and only then resolves the
 * engine and takes the inventory. `select_engine` does its switch first and passes along any state
 * repair that came of it, so the overview can report that repair. An unidentified folder or a
 * refused switch is returned as an error text, while an engine that fails to resolve inside the
 * overview becomes a field of the answer.
 */
#include "app/engines/overview.hpp"

#include "app/logs/event.hpp"
#include "core/install/game_packages.hpp"
#include "core/install/identify.hpp"
#include "host/display_path.hpp"
#include "host/shown_path.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/leftovers.hpp"
#include "platform/engine/running_check.hpp"
#include "platform/engine/state_recovery.hpp"
#include "platform/engine/switching.hpp"

namespace app::engines {
namespace {

constexpr const char* target = "quillmar_app::engines";

// Why the state file could not be read, in words: the engine error's
// text, with the reader's own reason where the file is no regular one.
std::string problem_text(const platform::engine::EngineError& problem, const host::HostProfile& profile) {
  // A filesystem problem that carries its own reason is worded here, so that the reason reaches
  // the user; other problems use the shared engine error text.
  if (problem.kind == platform::engine::EngineErrorKind::Filesystem && !problem.source.empty())
    return "filesystem operation failed at " + host::shown_path(problem.path) + ": " + problem.source;
  return platform::engine::fmt_engine_error(problem, profile);
}

records::RebornOffer reborn_offer(const records::Installation& installation,
                                  const platform::engine::EngineCapabilities& capabilities,
                                  const core::platform::reborn::RebornPackages& reborn) {
  // The package depends on which products the folder holds, so two game folders can be offered
  // different files.
  const auto package = reborn.package(core::platform::reborn::reborn_package_index(installation.products));
  // This one check decides the size, the digest and whether the package can be installed, so the
  // page never gets a size or digest from facts that failed it.
  const bool packaged = reborn.check_pinned().has_value();
  // A build without the facts offers no package: no size, no digest.
  return records::RebornOffer{std::string(package.version),
                              package.filename,
                              packaged ? package.size : 0,
                              packaged ? package.sha256 : std::string(),
                              packaged && capabilities.supports(EngineChoice::Reborn),
                              packaged};
}

// The overview; `repaired` is what a switch just did about a damaged state
// file, else the folder's state file is mended here.
records::Result<EngineOverview, std::string> overview_after(const std::filesystem::path& path,
                                                            std::optional<EngineChoice> saved_engine,
                                                            const session::SessionContext& context,
                                                            std::optional<platform::engine::StateRepair> repaired) {
  auto installation = core::install::identify(path);
  if (!installation) return records::Err{core::install::fmt_install_error(installation.error())};
  // Sweeping and repairing come before the engine is resolved and the inventory taken, so that
  // both describe the folder as it is left and not as it was found.
  platform::engine::sweep_engine_leftovers(installation->root);
  // A repair passed in by a switch is kept, because a second attempt would find the file already
  // mended and the report would be lost. If this also yields nothing, `damaged_state` stays unset.
  if (!repaired) repaired = platform::engine::repair_engine_state(installation->root, context.reborn);
  const auto capabilities = platform::engine::host_capabilities(context.profile);
  EngineOverview overview;
  overview.reborn = reborn_offer(*installation, capabilities, context.reborn);
  auto resolved = platform::engine::resolve_engine(installation->root, saved_engine, capabilities, context.reborn);
  if (resolved) {
    overview.resolved = *resolved;
  } else {
    // A failed resolution does not end the call: the page still gets the inventory and
    // capabilities, with this text saying why no engine was chosen.
    overview.selection_error = platform::engine::fmt_engine_error(resolved.error(), context.profile);
  }
  overview.inventory = platform::engine::engine_inventory(installation->root, context.profile, context.reborn);
  overview.capabilities = capabilities;
  // The fixed list sets the order of the entries, and an engine the host supports adds none.
  for (const auto engine : {EngineChoice::Openmohaa, EngineChoice::Reborn, EngineChoice::Original}) {
    if (!capabilities.supports(engine))
      overview.unavailable.push_back(
          {engine, platform::engine::unsupported_engine_text(engine, capabilities.platform)});
  }
  overview.missing_packages = core::install::data_folders_without_packages(*installation);
  if (repaired) overview.damaged_state = damaged_state(*repaired, context.profile);
  return overview;
}

}  // namespace

// Converts a repair for the answer and also logs one warning, so call it once for each repair; a
// second call would log the same event again.
records::DamagedState damaged_state(const platform::engine::StateRepair& repair, const host::HostProfile& profile) {
  records::DamagedState damaged{host::display_path(repair.path), problem_text(repair.problem, profile), std::nullopt,
                                std::nullopt};
  // The two optional fields are independent: unset `set_aside` means no file was moved, and unset
  // `failure` means the repair reported no error.
  if (repair.aside) damaged.set_aside = host::display_path(*repair.aside);
  if (repair.failure) damaged.failure = platform::engine::fmt_engine_error(*repair.failure, profile);
  // The log prefers the raw source text to the worded problem, and writes absent values as empty
  // strings so that the fields are the same on each warning.
  logs::warn(target,
             repair.aside ? "the engine state file could not be read; it was set aside"
                          : "the engine state file could not be read",
             {{"path", damaged.path},
              {"error", repair.problem.source.empty() ? damaged.problem : repair.problem.source},
              {"aside", damaged.set_aside.value_or("")},
              {"failure", damaged.failure.value_or("")}});
  return damaged;
}

records::Result<EngineOverview, std::string> engine_overview(const std::filesystem::path& path,
                                                             std::optional<EngineChoice> saved_engine,
                                                             const session::SessionContext& context) {
  // With no earlier repair to report, `overview_after` attempts one itself.
  return overview_after(path, saved_engine, context, std::nullopt);
}

records::Result<EngineOverview, std::string> select_engine(const std::filesystem::path& path, EngineChoice engine,
                                                           const session::SessionContext& context,
                                                           host::ProcessList& processes,
                                                           InstallRunning install_running) {
  auto installation = core::install::identify(path);
  if (!installation) return records::Err{core::install::fmt_install_error(installation.error())};
  const auto capabilities = platform::engine::host_capabilities(context.profile);
  // Gives each engine error the same wording for this host's profile before it is returned.
  const auto failed = [&context](const platform::engine::EngineError& error) {
    return records::Err{platform::engine::fmt_engine_error(error, context.profile)};
  };
  std::optional<platform::engine::StateRepair> repaired;
  // For OpenMoHAA the resolution serves as a check: its value is dropped, and `overview_after`
  // resolves again with the same engine as the saved choice. Nothing is switched on this branch,
  // so neither a running install nor a running game refuses it here.
  if (engine == EngineChoice::Openmohaa) {
    auto resolved = platform::engine::resolve_engine(installation->root, engine, capabilities, context.reborn);
    if (!resolved) return failed(resolved.error());
  } else {
    // Refused before the process list is read or the folder touched, since an install may be
    // changing the same engine files.
    if (install_running) return records::Err{std::string("another engine install is already running")};
    // Listed right before the switch, which receives the result, so that the check reflects the
    // programs running now and not at some earlier call.
    const auto running = platform::engine::running_game_programs(processes, context.profile);
    // On success the value is an optional repair of the state file. The callback reports a backup
    // that could not be restored, naming both paths so that the user can put it back by hand.
    auto switched = platform::engine::switch_engine(
        installation->root, engine, running, capabilities, context.reborn,
        [](const std::filesystem::path& kept, const std::filesystem::path& destination) {
          logs::warn(target, "kept a backup whose restore failed",
                     {{"path", host::display_path(destination)}, {"backup", host::display_path(kept)}});
        });
    if (!switched) return failed(switched.error());
    // May still be empty after a good switch; `overview_after` then makes its own repair attempt.
    repaired = std::move(*switched);
  }
  // The root as identified, not its text: a folder whose name is not UTF-8
  // is still the same folder.
  return overview_after(installation->root, engine, context, std::move(repaired));
}

}  // namespace app::engines
