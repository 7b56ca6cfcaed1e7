/*
 * Turns a folder path into the compact JSON of its installation; identifying and writing can each
 * fail, and the error text then takes the place of the JSON.
 */
#include "app/installation/identify_install.hpp"

#include "core/install/identify.hpp"
#include "records/json/json.hpp"

namespace app::installation {

records::Result<std::string, std::string> identify_install(std::string_view path) {
  auto installation = core::install::identify(std::filesystem::path(std::string(path)));
  if (!installation) return records::Err{core::install::fmt_install_error(installation.error())};
  auto text = records::json::write_compact(*installation);
  if (!text) return records::Err{text.error()};
  return std::move(*text);
}

}  // namespace app::installation
