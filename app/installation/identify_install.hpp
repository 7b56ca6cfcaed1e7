// The body of the identify_install command: the installation of the folder
// named exactly as the page passed it, as compact JSON.
#pragma once

#include <string>
#include <string_view>

#include "records/result.hpp"

namespace app::installation {

// The Installation's JSON text, or the rejection text: the identification
// error's text, or "path contains invalid UTF-8 characters" when the root or
// a program path cannot travel as JSON.
records::Result<std::string, std::string> identify_install(std::string_view path);

}  // namespace app::installation
