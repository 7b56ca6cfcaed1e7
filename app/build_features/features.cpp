#include "app/build_features/features.hpp"

#include <string_view>

namespace app::build_features {
namespace {

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

bool catalogue_available(const main::BuildSettings& settings) { return !blank(settings.hosts_mohdb_api); }

bool presence_available(const main::BuildSettings& settings) { return !blank(settings.discord_client_id); }

bool self_update_available(const main::BuildSettings& settings) { return !blank(settings.update_pubkey); }

records::BuildFeatures features_of(const main::BuildSettings& settings) {
  return {catalogue_available(settings), presence_available(settings), self_update_available(settings)};
}

}  // namespace app::build_features
