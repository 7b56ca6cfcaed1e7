// The readers behind the argument kinds: one JSON value read as the kind and
// type that the command table names, and a registered state looked up by
// the name of its type.
#pragma once

#include <any>
#include <string>
#include <string_view>

#include "app/main/command_table.hpp"
#include "records/json/value.hpp"
#include "records/result.hpp"

namespace shell {
class App;
}

namespace app::main {

struct TypedFailure {
  std::string text;          // the value reader's description of the mismatch
  bool unavailable = false;  // this build has no reader for the type
};

// Reads `value` (null for an absent optional argument) as `arg` says.
records::Result<std::any, TypedFailure> read_typed(const ArgSpec& arg, const records::json::Value* value);

enum class StateLookupFailure {
  unknown_type,  // this build has no such state
  missing,       // the state is not registered
};

// The registered state of the type named `type`, as std::shared_ptr of it.
records::Result<std::any, StateLookupFailure> lookup_state(std::string_view type, shell::App& app);

}  // namespace app::main
