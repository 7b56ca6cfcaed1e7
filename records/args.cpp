#include "records/args.hpp"

namespace records {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += reason;
  return s;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string json_error_text(std::string_view reason) { return "JSON error: " + std::string(reason); }

Result<const json::Value*> CommandArgs::lookup(std::string_view key) const {
  if (args_ == nullptr) return Err{bytes_payload_text(command_, key)};
  return args_->find(key);
}

}  // namespace records
