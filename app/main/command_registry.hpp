// The bodies of the commands, as the command groups register them.
//
// Each group (app/servers, app/tray, app/telemetry, ...) exports the bodies
// of its commands and registers them with one call,
// `<group>::register_commands(CommandRegistry&)`; app/main/assembly.cpp makes
// one registry, hands it to every group in turn and finishes it into the
// read-only `CommandBodies`. That value is built once, before the first
// call, and registered as a state beside the command runtime; from then on
// it is only read (it has no member that changes it), so the dispatcher
// needs no lock and no global holds a body.
//
// A mistake in a registration (a name the table does not have, a second
// body for a command, a quick body for a task or the other way round) is no
// crash: the registration is refused, the first body stays, and the fault
// is kept in `faults()`, which a test checks empty and the program logs.
//
// A row of the table that no group registers answers "<subject> not
// available in this build." with its row's subject.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/main/answer.hpp"
#include "app/main/command_table.hpp"

namespace app::main {

struct Invocation;

using QuickBody = Answer (*)(Invocation&);
using TaskBody = asio::awaitable<Answer> (*)(Invocation&);

// What a command runs once its arguments are read: a quick body on the main
// thread, a task body as a coroutine on the worker pool. Exactly one is set,
// as the row's kind says.
struct CommandBody {
  QuickBody quick = nullptr;
  TaskBody task = nullptr;
};

enum class RegistrationFault {
  unknown_command,  // no row of the table has the name
  second_body,      // the command already has a body
  wrong_kind,       // a quick body for a task command, or a task body for a quick one
  no_body,          // the body given is null
};

// "no command of the table has this name", ...
std::string_view message(RegistrationFault fault);

struct RegistrationError {
  RegistrationFault fault;
  std::string command;
  // "<command>: <message>", the name echoed at most in part.
  std::string text() const;
};

// The finished set of bodies: read-only.
class CommandBodies {
 public:
  // The body of a row of the table: the registered one, or the one that
  // answers the row's unavailability sentence.
  CommandBody body_of(const CommandSpec& details) const;
  // Whether a group registered a body for the row.
  bool has_body(const CommandSpec& details) const;
  // The registrations that were refused, in the order they were made.
  std::span<const RegistrationError> faults() const { return faults_; }

 private:
  friend class CommandRegistry;
  CommandBodies(std::array<CommandBody, command_count> bodies, std::vector<RegistrationError> faults)
      : bodies_(bodies), faults_(std::move(faults)) {}

  std::array<CommandBody, command_count> bodies_;
  std::vector<RegistrationError> faults_;
};

// The registry while the groups fill it.
class CommandRegistry {
 public:
  void quick(std::string_view name, QuickBody body);
  void task(std::string_view name, TaskBody body);

  // The bodies registered, read-only from here on.
  CommandBodies finish() &&;

 private:
  void add(std::string_view name, CommandBody body, CommandKind kind);

  std::array<CommandBody, command_count> bodies_{};
  std::vector<RegistrationError> faults_;
};

}  // namespace app::main
