#include "app/main/dispatcher.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/main/invocation.hpp"
#include "shell/app.hpp"
#include "shell/state_registry.hpp"
#include "shell/window.hpp"

namespace app::main {
namespace {

constexpr std::string_view runtime_key = "runtime";
constexpr std::string_view bodies_key = "commands";

// A library below a body threw: the call still gets its one answer.
std::string failed_text(const CommandSpec& details, std::string_view what) {
  std::string text = "the command ";
  text.append(details.name).append(" failed: ").append(what);
  return text;
}

// Reads, runs and answers a quick command on the calling (main) thread.
void run_quick(Invocation& call, CommandBody body) {
  auto args = read_arguments(call.details, call.call, call.app(), *call.runtime);
  if (!args) {
    deliver(call.call.responder, records::Err{std::move(args).error()});
    return;
  }
  call.args = std::move(*args);
  try {
    deliver(call.call.responder, body.quick(call));
  } catch (const std::exception& e) {
    call.call.responder.reject_text(failed_text(call.details, e.what()));
  }
}

// Reads, runs and answers a task command on a worker. The invocation lives
// in the coroutine's frame until the answer is given.
asio::awaitable<void> run_task(std::shared_ptr<Invocation> call, CommandBody body) {
  auto args = read_arguments(call->details, call->call, call->app(), *call->runtime);
  if (!args) {
    deliver(call->call.responder, records::Err{std::move(args).error()});
    co_return;
  }
  call->args = std::move(*args);
  std::string failure;
  try {
    Answer answer = co_await body.task(*call);
    deliver(call->call.responder, answer);
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  call->call.responder.reject_text(failed_text(call->details, failure));
}

}  // namespace

bool dispatch_command(shell::Call call) {
  const CommandSpec* details = find_command(call.name);
  if (details == nullptr) return false;
  if (!call.window) {
    call.responder.reject_text("the command " + std::string(details->name) + " came from no window");
    return true;
  }
  std::shared_ptr<CommandRuntime> runtime = call.window->app().state<CommandRuntime>();
  if (!runtime) {
    call.responder.reject_text(shell::missing_state_text(runtime_key, details->name));
    return true;
  }
  const std::shared_ptr<CommandBodies> bodies = call.window->app().state<CommandBodies>();
  if (!bodies) {
    call.responder.reject_text(shell::missing_state_text(bodies_key, details->name));
    return true;
  }
  const CommandBody body = bodies->body_of(*details);
  if (details->kind == CommandKind::quick) {
    Invocation invocation(*details, std::move(call), std::move(runtime));
    run_quick(invocation, body);
    return true;
  }
  auto invocation = std::make_shared<Invocation>(*details, std::move(call), runtime);
  runtime->spawn_coroutine(run_task(std::move(invocation), body));
  return true;
}

bool dispatch_command_shim(shell::Call call) { return dispatch_command(std::move(call)); }

}  // namespace app::main
