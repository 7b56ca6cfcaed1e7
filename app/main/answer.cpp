#include "app/main/answer.hpp"

#include <utility>

#include "records/json/json.hpp"

namespace app::main {

// The records hold only texts and enumerations, so writing cannot fail.
std::string Rejection::object_text(const records::json::Value& value) {
  return records::json::write_compact(value).value_or("null");
}

std::string Rejection::to_json() const {
  if (object_) return content_;
  std::string out;
  records::json::append_string(out, content_);
  return out;
}

void deliver(const shell::Responder& responder, Answer answer) {
  if (answer) {
    responder.resolve(std::move(*answer));
  } else {
    responder.reject(answer.error().to_json());
  }
}

}  // namespace app::main
