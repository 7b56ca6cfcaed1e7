#include "app/main/dispatcher.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/main/command_runtime.hpp"
#include "app/main/invocation.hpp"
#include "shell/app.hpp"
#include "shell/state_registry.hpp"
#include "shell/window.hpp"

namespace app::main {
namespace {

constexpr std::string_view runtime_key = "runtime";

// A library below a body threw: the call still gets its one answer.
std::string failed_text(const Command& command, std::string_view what) {
  std::string text = "the command ";
  text.append(command.name).append(" failed: ").append(what);
  return text;
}

// Reads, runs and answers a quick command on the calling (main) thread.
void run_quick(Invocation& call) {
  try {
    deliver(call.call.responder, call.command.quick(call));
  } catch (const std::exception& e) {
    call.call.responder.reject_text(failed_text(call.command, e.what()));
  }
}

// Reads, runs and answers a task command on its executor. The invocation lives
// in the coroutine's frame until the answer is given.
asio::awaitable<void> run_task(std::shared_ptr<Invocation> call) {
  std::string failure;
  try {
    Answer answer = co_await call->command.task(*call);
    deliver(call->call.responder, std::move(answer));
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  call->call.responder.reject_text(failed_text(call->command, failure));
}

}  // namespace

bool dispatch_command(const Commands& commands, shell::Call call) {
  const Command* command = commands.find(call.name);
  if (command == nullptr) return false;
  if (!call.window) {
    call.responder.reject_text("the command " + std::string(command->name) + " came from no window");
    return true;
  }
  std::shared_ptr<CommandRuntime> runtime = call.window->app().state<CommandRuntime>();
  if (!runtime) {
    call.responder.reject_text(shell::missing_state_text(runtime_key, command->name));
    return true;
  }
  if (command->kind == CommandKind::Quick) {
    Invocation invocation(*command, std::move(call), std::move(runtime));
    run_quick(invocation);
    return true;
  }
  auto invocation = std::make_shared<Invocation>(*command, std::move(call), runtime);
  runtime->spawn_coroutine(run_task(std::move(invocation)), command->executor);
  return true;
}

shell::CommandHandler command_handler(std::shared_ptr<const Commands> commands) {
  return [commands = std::move(commands)](shell::Call call) { return dispatch_command(*commands, std::move(call)); };
}

}  // namespace app::main
