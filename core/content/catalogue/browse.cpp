/*
 * Both readers hand the body to the generic JSON reader, which takes its rules from the page
 * type's json_shape.
 */
#include "core/content/catalogue/browse.hpp"

namespace core::content::catalogue {

records::Result<BrowseMapPage, std::string> read_browse_map_page(std::string_view body) {
  return records::json::read_text<BrowseMapPage>(body);
}

records::Result<BrowseModPage, std::string> read_browse_mod_page(std::string_view body) {
  return records::json::read_text<BrowseModPage>(body);
}

}  // namespace core::content::catalogue
