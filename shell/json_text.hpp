// The few JSON texts the shell writes itself, and the envelope of answers.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// `text` as a JSON string; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

// The reply of a page call. A resolved call answers with its result's JSON
// text as the reply value. The reply carries only a text for a failure, so a
// rejection travels as the JSON text of the rejection value (a string
// rejection as a quoted JSON string, an object as its object): the page
// parses it back, and object rejections reach the page as objects.
std::string encode_rejection(std::string_view json_value);

// True when `json` is one complete JSON value.
bool is_json(std::string_view json);

}  // namespace shell
