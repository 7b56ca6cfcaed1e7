// What the catalogue's install, listing and removal commands send to the
// page: the install's progress steps, its answer, the installed list and the
// answer of a removal. Written in the compact form only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "app/catalogue/items.hpp"
#include "records/installed_content.hpp"
#include "records/json/json.hpp"
#include "records/result.hpp"

namespace app::catalogue {

// One progress message of an install: bytes received so far of the
// published size, then once, last, the archive check.
struct Downloading {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};
struct Confirming {};
using CatalogueInstallStep = std::variant<Downloading, Confirming>;

constexpr auto json_shape(records::json::Of<CatalogueInstallStep>) {
  namespace json = records::json;
  return json::tagged_enum<CatalogueInstallStep>(
      "CatalogueInstallStep", "phase",
      json::variant<Downloading>("downloading", "Downloading", json::field("received", &Downloading::received),
                                 json::field("total", &Downloading::total)),
      json::variant<Confirming>("confirming", "Confirming"));
}

struct InstallOutcome {
  std::uint64_t id = 0;
  std::filesystem::path path;
  ItemState state = ItemState::Installed;
};

constexpr auto json_shape(records::json::Of<InstallOutcome>) {
  using records::json::field;
  return records::json::record<InstallOutcome>("InstallOutcome", field("id", &InstallOutcome::id),
                                               field("path", &InstallOutcome::path),
                                               field("state", &InstallOutcome::state));
}

struct RemovalOutcome {
  std::string filename;
  ItemState state = ItemState::Available;
};

constexpr auto json_shape(records::json::Of<RemovalOutcome>) {
  using records::json::field;
  return records::json::record<RemovalOutcome>("RemovalOutcome", field("filename", &RemovalOutcome::filename),
                                               field("state", &RemovalOutcome::state));
}

// The compact JSON texts. A path that is not UTF-8 fails the outcome with
// "path contains invalid UTF-8 characters".
records::Result<std::string, std::string> install_step_to_json(const CatalogueInstallStep& step);
records::Result<std::string, std::string> install_outcome_to_json(const InstallOutcome& outcome);
records::Result<std::string, std::string> installed_payload_to_json(const records::InstalledPayload& payload);
records::Result<std::string, std::string> removal_outcome_to_json(const RemovalOutcome& outcome);

}  // namespace app::catalogue
