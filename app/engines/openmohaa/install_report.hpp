// The install telemetry of the OpenMoHAA command: one start event, then one
// end event (completed with the outcome, or failed with the kind). Kept in
// a unit of its own, apart from the engine records whose outcome type
// shares its name with the telemetry's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "records/rejection.hpp"

namespace app::telemetry {
class Telemetry;
}

namespace app::engines::openmohaa {

struct InstallReport {
  enum class Phase : std::uint8_t { Started, Completed, Failed };
  enum class Outcome : std::uint8_t { Installed, Updated, Deferred };
  Phase phase = Phase::Started;
  Outcome outcome = Outcome::Installed;                                       // Completed
  records::EngineFailureKind failure = records::EngineFailureKind::Internal;  // Failed
};

// Captures each report as its engine_install_* event; nothing without a
// telemetry service.
std::function<void(const InstallReport&)> install_reporter(std::shared_ptr<app::telemetry::Telemetry> telemetry);

}  // namespace app::engines::openmohaa
