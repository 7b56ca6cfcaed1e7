// The vocabulary of the command interface: the 55 commands that pages may
// call, whether each runs at once on the main thread or as a task, and what
// each reads, in the order in which it reads it. The dispatcher reads the
// arguments from this table, so the order here is the order of the failure
// that a page sees when several arguments are wrong. The bodies are not
// here: each command group registers its own (app/main/command_registry.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace app::main {

// Where a command runs: at once on the main thread, or as a detached task on
// the worker pool (which also reads its arguments there).
enum class CommandKind { quick, task };

// How one argument is read. `app` is the application handle, taken from the
// calling window and never from the JSON; `state` is a registered state,
// looked up by its type.
enum class ArgKind {
  app,
  text,
  optional_text,
  boolean,
  optional_boolean,
  number,
  u16,
  u32,
  u64,
  usize,
  text_list,
  u64_list,
  enumeration,
  optional_enumeration,
  record,
  channel,
  state,
};

// One thing a command reads: its camelCase key (the state's key for a
// state; empty for the application handle), how it is read, and the type it
// names (the enumeration, record, channel message or state type). A secret
// argument (an RCON password) is wiped from every buffer that carried it
// before the buffer is released.
struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view type = {};
  bool secret = false;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::span<const ArgSpec> reads;
  // The permission set through which windows are allowed to call it.
  std::string_view set;
  // The subject of the sentence that a build without the command's body, or
  // without a reader it needs, answers: "<subject> not available in this
  // build.", e.g. "The server list is".
  std::string_view subject;
};

inline constexpr std::size_t command_count = 57;

// Every command, in the order of the command groups.
std::span<const CommandSpec> command_table();

// The command whose name is exactly `name` (byte for byte, no trimming, no
// case folding), or nullptr.
const CommandSpec* find_command(std::string_view name);

// "<subject> not available in this build." for the command's row.
std::string unavailable_text(const CommandSpec& details);

// The row's place in the table (0 to command_count - 1); `details` must be
// a row of the table.
std::size_t command_index(const CommandSpec& details);

// The name of an argument kind, for diagnostics and tests.
std::string_view arg_kind_name(ArgKind kind);

}  // namespace app::main
