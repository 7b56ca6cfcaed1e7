#include "records/admin.hpp"

#include "records/json/json.hpp"

namespace records {

std::string admin_list_text(const std::vector<AdminServer>& servers) {
  ListFile file;
  file.v = 1;
  file.servers = servers;
  // Only texts: the writer cannot fail.
  auto text = json::write_pretty(file);
  return text ? std::move(*text) : std::string();
}

}  // namespace records
