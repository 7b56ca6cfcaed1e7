// The answer of a command: a success is the result's JSON text; a failure is
// a plain text (sent as a JSON string) or a failure record's JSON object.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "records/args.hpp"
#include "records/json/json.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"
#include "shell/call.hpp"

namespace app::main {

class Rejection {
 public:
  // A plain text, sent as a JSON string.
  static Rejection text(std::string text) { return Rejection(false, std::move(text)); }
  // A failure record, sent as its JSON object.
  static Rejection record(const records::AdminFailure& failure);
  static Rejection record(const records::OpenMohaaFailure& failure);
  static Rejection record(const records::BrowseFailure& failure);

  bool is_text() const { return !object_; }
  // The text of a plain rejection, or the object's JSON text.
  const std::string& content() const { return content_; }
  // The JSON text of the rejection as the page receives it.
  std::string to_json() const;

 private:
  Rejection(bool object, std::string content) : object_(object), content_(std::move(content)) {}
  bool object_;
  std::string content_;
};

// The JSON text of a successful result.
using Answer = records::Result<std::string, Rejection>;

inline Answer resolve_null() { return std::string("null"); }
inline Answer resolve_bool(bool value) { return std::string(value ? "true" : "false"); }
inline Answer reject_text(std::string text) { return records::Err{Rejection::text(std::move(text))}; }
// Null for a step that succeeded, its failure's text otherwise.
inline Answer null_or_text(const records::Result<void, std::string>& done) {
  if (!done) return reject_text(done.error());
  return resolve_null();
}
inline Answer reject_record(const records::AdminFailure& f) { return records::Err{Rejection::record(f)}; }
inline Answer reject_record(const records::OpenMohaaFailure& f) { return records::Err{Rejection::record(f)}; }
inline Answer reject_record(const records::BrowseFailure& f) { return records::Err{Rejection::record(f)}; }

// A result record, list or optional value as its compact JSON; one that
// cannot be written (a path that is not UTF-8) rejects with "JSON error: ...".
template <class T>
Answer resolve_json(const T& result) {
  auto text = records::json::write_compact(result);
  if (!text) return reject_text(records::json_error_text(text.error()));
  return std::move(*text);
}

// Answers the call once with `answer`.
void deliver(const shell::Responder& responder, Answer answer);

}  // namespace app::main
