/*
 * Turns install reports into telemetry: the returned closure switches on the report's phase and
 * captures one event, with the engine fixed to OpenMoHAA. It owns a share of the telemetry
 * service, so the service lives at least as long as the closure.
 */
#include "app/engines/openmohaa/install_report.hpp"

#include <utility>

#include "app/telemetry/service.hpp"
#include "records/telemetry_event.hpp"

namespace app::engines::openmohaa {

std::function<void(const InstallReport&)> install_reporter(std::shared_ptr<app::telemetry::Telemetry> telemetry) {
  return [telemetry = std::move(telemetry)](const InstallReport& report) {
    // Checked on each report, so an install can report through the closure whether or not
    // telemetry exists.
    if (!telemetry) return;
    namespace e = records::telemetry_event;
    const records::EngineChoice engine = records::EngineChoice::Openmohaa;
    switch (report.phase) {
      case InstallReport::Phase::Started: app::telemetry::capture(*telemetry, e::EngineInstallStarted{engine}); return;
      case InstallReport::Phase::Completed: {
        // Deferred is the fall-through: an outcome added later would be counted as Deferred until
        // it gets a branch here.
        const auto outcome =
            report.outcome == InstallReport::Outcome::Installed ? records::EngineInstallResult::Installed
            : report.outcome == InstallReport::Outcome::Updated ? records::EngineInstallResult::Updated
                                                                : records::EngineInstallResult::Deferred;
        app::telemetry::capture(*telemetry, e::EngineInstallCompleted{engine, outcome});
        return;
      }
      case InstallReport::Phase::Failed:
        app::telemetry::capture(*telemetry, e::EngineInstallFailed{engine, report.failure});
        return;
    }
  };
}

}  // namespace app::engines::openmohaa
