#include "app/main/answer.hpp"

#include <utility>

#include "records/json/json.hpp"

namespace app::main {

namespace {

// The records hold only texts and enumerations, so writing cannot fail.
std::string compact(const records::json::Value& value) { return records::json::write_compact(value).value_or("null"); }

}  // namespace

Rejection Rejection::record(const records::AdminFailure& failure) {
  return Rejection(true, compact(records::to_json(failure)));
}
Rejection Rejection::record(const records::OpenMohaaFailure& failure) {
  return Rejection(true, compact(records::to_json(failure)));
}
Rejection Rejection::record(const records::BrowseFailure& failure) {
  return Rejection(true, compact(records::to_json(failure)));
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
