/*
 * Compares the origin as a prefix, then checks the next character so that longer hosts fail.
 */
#include "config/app_origin.hpp"

namespace config {

bool is_app_address(std::string_view address) {
  if (!address.starts_with(app_origin)) return false;
  const std::string_view rest = address.substr(app_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace config
