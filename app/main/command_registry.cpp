#include "app/main/command_registry.hpp"

#include <utility>

#include "app/main/invocation.hpp"
#include "records/echo.hpp"

namespace app::main {
namespace {

Answer unavailable(Invocation& call) { return reject_text(unavailable_text(call.details)); }

asio::awaitable<Answer> unavailable_task(Invocation& call) { co_return unavailable(call); }

}  // namespace

std::string_view message(RegistrationFault fault) {
  switch (fault) {
    case RegistrationFault::unknown_command: return "no command of the table has this name";
    case RegistrationFault::second_body: return "the command already has a body";
    case RegistrationFault::wrong_kind: return "the body is of the other kind than the command's row";
    case RegistrationFault::no_body: return "the body is missing";
  }
  return "unknown registration fault";
}

std::string RegistrationError::text() const {
  std::string text = records::echo(command);
  text.append(": ").append(message(fault));
  return text;
}

CommandBody CommandBodies::body_of(const CommandSpec& details) const {
  const CommandBody& body = bodies_[command_index(details)];
  if (body.quick != nullptr || body.task != nullptr) return body;
  if (details.kind == CommandKind::quick) return {.quick = &unavailable};
  return {.task = &unavailable_task};
}

bool CommandBodies::has_body(const CommandSpec& details) const {
  const CommandBody& body = bodies_[command_index(details)];
  return body.quick != nullptr || body.task != nullptr;
}

void CommandRegistry::quick(std::string_view name, QuickBody body) {
  add(name, {.quick = body}, CommandKind::quick);
}

void CommandRegistry::task(std::string_view name, TaskBody body) { add(name, {.task = body}, CommandKind::task); }

void CommandRegistry::add(std::string_view name, CommandBody body, CommandKind kind) {
  const auto refuse = [&](RegistrationFault fault) { faults_.push_back({fault, std::string(name)}); };
  const CommandSpec* details = find_command(name);
  if (details == nullptr) return refuse(RegistrationFault::unknown_command);
  if (body.quick == nullptr && body.task == nullptr) return refuse(RegistrationFault::no_body);
  if (details->kind != kind) return refuse(RegistrationFault::wrong_kind);
  CommandBody& slot = bodies_[command_index(*details)];
  if (slot.quick != nullptr || slot.task != nullptr) return refuse(RegistrationFault::second_body);
  slot = body;
}

CommandBodies CommandRegistry::finish() && { return CommandBodies(bodies_, std::move(faults_)); }

}  // namespace app::main
