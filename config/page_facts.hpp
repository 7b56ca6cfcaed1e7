// What the pages learn of the build before any of their modules runs: a
// script, added after the shell's own, that sets the frozen object
// `window.__QUILLMAR_BUILD__`. It holds `projectUrl`, the project's page on
// its code host ("" when the build names none), from the same two settings
// that the opener's allowed list is built from.
#pragma once

#include <string>
#include <string_view>

namespace config {

// "https://<code host>/<repository path>", or "" when either is empty.
std::string project_page(std::string_view code_host, std::string_view repository_path);

// The build's project page.
std::string project_page_of_build();

// The script that hands `project_page` to the pages.
std::string build_facts_script(std::string_view project_page);

}  // namespace config
