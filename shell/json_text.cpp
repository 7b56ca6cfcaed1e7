#include "shell/json_text.hpp"

#include <nlohmann/json.hpp>

namespace shell {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_rejection(std::string_view json_value) {
  // A value that is not JSON is still delivered, as the text it is.
  if (!is_json(json_value)) return json_string(json_value);
  return std::string(json_value);
}

bool is_json(std::string_view json) { return nlohmann::json::accept(json); }

}  // namespace shell
