/*
 * Collects commands by name while the groups register them, then hands the collection over for
 * lookup. `add` keeps the first command of a name and records later ones as faults, so
 * `Commands::find` has at most one match.
 */
#include "app/main/command_registry.hpp"

#include <utility>

#include "records/echo.hpp"

namespace app::main {

bool Command::has_secret() const {
  for (bool s : secret) {
    if (s) return true;
  }
  return false;
}

std::string unavailable_text(const Command& command) {
  std::string text(command.availability.subject);
  text.append(" not available in this build.");
  return text;
}

std::string_view message(RegistrationFault fault) {
  switch (fault) {
    case RegistrationFault::SecondBody: return "the command already has a body";
  }
  return "unknown registration fault";
}

std::string RegistrationError::text() const {
  std::string text = records::echo(command);
  text.append(": ").append(message(fault));
  return text;
}

// The pointer leads into the vector held by this object, so it is valid only as long as that
// object keeps its commands.
const Command* Commands::find(std::string_view name) const {
  for (const Command& command : commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void CommandRegistry::add(Command command, QuickRun quick, TaskRun task) {
  for (const Command& known : commands_) {
    if (known.name == command.name) {
      faults_.push_back({RegistrationFault::SecondBody, std::string(command.name)});
      return;
    }
  }
  command.quick = quick;
  command.task = task;
  commands_.push_back(std::move(command));
}

// Moves both lists out, which leaves the registry spent; the && makes callers give it up
// explicitly.
Commands CommandRegistry::finish() && { return Commands(std::move(commands_), std::move(faults_)); }

}  // namespace app::main
