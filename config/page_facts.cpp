/*
 * Joins two build settings into the project's address and writes it into a script for the pages.
 */
#include "config/page_facts.hpp"

#include "config/build_settings.hpp"
#include "records/json/writer.hpp"

namespace config {

std::string project_page(std::string_view code_host, std::string_view repository_path) {
  if (code_host.empty() || repository_path.empty()) return {};
  std::string page = "https://";
  page.append(code_host);
  page.push_back('/');
  page.append(repository_path);
  return page;
}

std::string project_page_of_build() { return project_page(build::code_host, build::repository_path); }

std::string build_facts_script(std::string_view project_page) {
  std::string script = "Object.defineProperty(window, '__QUILLMAR_BUILD__', {value: Object.freeze({projectUrl: ";
  records::json::append_string(script, project_page);
  // The freeze protects the object's contents; these two flags stop the window property from being
  // replaced.
  script.append("}), writable: false, configurable: false});");
  return script;
}

}  // namespace config
