// The answer of a command: a success is the result's JSON text; a failure is
// a plain text (sent as a JSON string) or a failure record's JSON object.
//
// A body returns its result and `answer_of` writes the answer: a value as
// its compact JSON, a `records::Result<T, E>` as T's JSON (null for
// `Result<void, E>`) or E's rejection. An error is a plain text when it is
// a text, has a `text()` or a `message(error)`; a failure record (one with
// a `records::to_json`) is its JSON object. A body that writes its JSON
// itself returns `JsonText`; one that answers by hand, an `Answer`.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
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
  template <class Failure>
  static Rejection record(const Failure& failure) {
    return Rejection(true, object_text(records::to_json(failure)));
  }

  bool is_text() const { return !object_; }
  // The text of a plain rejection, or the object's JSON text.
  const std::string& content() const { return content_; }
  // The JSON text of the rejection as the page receives it.
  std::string to_json() const;

 private:
  Rejection(bool object, std::string content) : object_(object), content_(std::move(content)) {}
  static std::string object_text(const records::json::Value& value);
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
template <class Failure>
Answer reject_record(const Failure& f) {
  return records::Err{Rejection::record(f)};
}

// A result record, list or optional value as its compact JSON; one that
// cannot be written (a path that is not UTF-8) rejects with "JSON error: ...".
template <class T>
Answer resolve_json(const T& result) {
  auto text = records::json::write_compact(result);
  if (!text) return reject_text(records::json_error_text(text.error()));
  return std::move(*text);
}

// A result's JSON text as its body wrote it.
struct JsonText {
  std::string text;
};

// The rejection of a body's error.
template <class E>
Rejection rejection_of(E&& error) {
  using Error = std::remove_cvref_t<E>;
  if constexpr (std::is_same_v<Error, Rejection>) {
    return std::forward<E>(error);
  } else if constexpr (std::is_constructible_v<std::string, E&&>) {
    return Rejection::text(std::string(std::forward<E>(error)));
  } else if constexpr (requires { records::to_json(error); }) {
    return Rejection::record(error);
  } else if constexpr (requires { error.text(); }) {
    return Rejection::text(std::string(error.text()));
  } else {
    static_assert(
        requires { message(error); }, "an error is a text, a failure record or has a message");
    return Rejection::text(std::string(message(error)));
  }
}

template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<records::Result<T, E>> : std::true_type {};

// The answer to what a body returned.
template <class R>
Answer answer_of(R&& returned) {
  using Returned = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<Returned, Answer>) {
    return std::forward<R>(returned);
  } else if constexpr (std::is_same_v<Returned, JsonText>) {
    return std::move(returned.text);
  } else if constexpr (IsResult<Returned>::value) {
    if (!returned) return records::Err{rejection_of(std::forward<R>(returned).error())};
    if constexpr (std::is_void_v<typename Returned::value_type>) {
      return resolve_null();
    } else {
      return answer_of(std::forward<R>(returned).value());
    }
  } else {
    return resolve_json(returned);
  }
}

// Answers the call once with `answer`.
void deliver(const shell::Responder& responder, Answer answer);

}  // namespace app::main
