/*
 * Turns the install, listing and removal values into compact JSON text. Each function passes its
 * argument unchanged to one writer, and a write that fails comes back as the error text.
 */
#include "app/catalogue/install_records.hpp"

namespace app::catalogue {

records::Result<std::string, std::string> install_step_to_json(const CatalogueInstallStep& step) {
  return records::json::write_compact(step);
}

records::Result<std::string, std::string> install_outcome_to_json(const InstallOutcome& outcome) {
  return records::json::write_compact(outcome);
}

records::Result<std::string, std::string> installed_payload_to_json(const records::InstalledPayload& payload) {
  return records::json::write_compact(payload);
}

records::Result<std::string, std::string> removal_outcome_to_json(const RemovalOutcome& outcome) {
  return records::json::write_compact(outcome);
}

}  // namespace app::catalogue
