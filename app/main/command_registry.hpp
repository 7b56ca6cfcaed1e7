// The commands that pages may call, as the command groups declare them.
//
// A command is one body in its group: a function whose parameters are what
// the command reads, in the order it reads them (app/main/arguments.hpp
// names the reader of each parameter type), and which returns its result,
// at once on the main thread (`quick`) or as an `asio::awaitable` of it, a
// task (`task`): a value, a `records::Result<T, E>` or an `Answer`, which
// the kernel turns into the answer (app/main/answer.hpp), or nothing (null). Where a body would
// only repackage, the work function itself is the body. The group registers
// it once, beside the body, with its name, its group's `Availability` (the
// permission set through which windows may call it, and the subject of
// "<subject> not available in this build."), the JSON keys of the
// parameters that take one and, for a task, the executor it runs on (the
// worker pool unless named):
//
//   registry.task<&browse_servers>("browse_servers", servers,
//                                  main::keys("session", "background", "onProgress"), main::Executor::Sweeps);
//
// A kind that is not the body's, or keys that are not one per keyed
// parameter, do not compile. app/startup/commands.cpp hands one registry to
// every group and finishes it into the read-only `Commands`, which the
// dispatcher holds from then on: no lock, no global.
//
// A second registration of a name is no crash: it is refused, the first
// stays, and the fault is kept in `faults()`, which a test checks empty and
// the program logs.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/main/answer.hpp"
#include "app/main/arguments.hpp"
#include "app/main/command_runtime.hpp"

namespace app::main {

struct Invocation;

// Where a command runs: at once on the main thread, or as a detached task on
// its executor, the worker pool unless named (which also reads its
// arguments there).
enum class CommandKind { Quick, Task };

// What a group's commands share: the permission set through which windows
// are allowed to call them, and the subject of the sentence a build that
// cannot run one answers ("The server list is").
struct Availability {
  std::string_view set;
  std::string_view subject;
};

// The JSON keys of a command, in the order its body reads them.
template <std::size_t N>
struct Keys {
  std::array<std::string_view, N> names;
};
template <class... Names>
constexpr Keys<sizeof...(Names)> keys(Names... names) {
  return {{std::string_view(names)...}};
}

// Reads a call's arguments and runs the body: quick on the calling thread,
// task as a coroutine.
using QuickRun = Answer (*)(Invocation&);
using TaskRun = asio::awaitable<Answer> (*)(Invocation&);

struct Command {
  std::string_view name;
  CommandKind kind;
  Availability availability;
  // Where a task runs.
  Executor executor = Executor::Workers;
  // The JSON keys in reading order, and whether each carries a secret.
  std::vector<std::string_view> keys;
  std::vector<bool> secret;
  QuickRun quick = nullptr;
  TaskRun task = nullptr;

  bool has_secret() const;
};

// "<subject> not available in this build." for the command.
std::string unavailable_text(const Command& command);

// The runners of a body, made from its signature.
template <auto Body>
Answer run_quick(Invocation& call);
template <auto Body>
asio::awaitable<Answer> run_task(Invocation& call);

enum class RegistrationFault {
  SecondBody,  // the command already has a body
};

// "the command already has a body"
std::string_view message(RegistrationFault fault);

struct RegistrationError {
  RegistrationFault fault;
  std::string command;
  // "<command>: <message>", the name echoed at most in part.
  std::string text() const;
};

// The finished set of commands: read-only.
class Commands {
 public:
  // The command whose name is exactly `name` (byte for byte, no trimming,
  // no case folding), or nullptr.
  const Command* find(std::string_view name) const;
  // Every command, in the order the groups registered them.
  std::span<const Command> all() const { return commands_; }
  // The registrations that were refused, in the order they were made.
  std::span<const RegistrationError> faults() const { return faults_; }

 private:
  friend class CommandRegistry;
  Commands(std::vector<Command> commands, std::vector<RegistrationError> faults)
      : commands_(std::move(commands)), faults_(std::move(faults)) {}

  std::vector<Command> commands_;
  std::vector<RegistrationError> faults_;
};

// The registry while the groups fill it.
class CommandRegistry {
 public:
  template <auto Body, std::size_t N = 0>
  void quick(std::string_view name, Availability availability, Keys<N> keys = {}) {
    using S = Signature<decltype(Body)>;
    static_assert(!S::task, "a quick command's body answers at once");
    static_assert(N == S::keyed, "one JSON key for each parameter that takes one");
    add(make<S>(name, CommandKind::Quick, availability, keys, Executor::Workers), &run_quick<Body>, nullptr);
  }
  template <auto Body, std::size_t N = 0>
  void task(std::string_view name, Availability availability, Keys<N> keys = {},
            Executor executor = Executor::Workers) {
    using S = Signature<decltype(Body)>;
    static_assert(S::task, "a task command's body is a coroutine");
    static_assert(N == S::keyed, "one JSON key for each parameter that takes one");
    add(make<S>(name, CommandKind::Task, availability, keys, executor), nullptr, &run_task<Body>);
  }

  // The commands registered, read-only from here on.
  Commands finish() &&;

 private:
  template <class S, std::size_t N>
  static Command make(std::string_view name, CommandKind kind, Availability availability, const Keys<N>& keys,
                      Executor executor) {
    Command command{name, kind, availability, executor, {keys.names.begin(), keys.names.end()}, {}, nullptr, nullptr};
    const auto secret = S::secret_keys();
    command.secret.assign(secret.begin(), secret.end());
    return command;
  }
  void add(Command command, QuickRun quick, TaskRun task);

  std::vector<Command> commands_;
  std::vector<RegistrationError> faults_;
};

}  // namespace app::main

#include "app/main/invocation.hpp"

namespace app::main {

template <auto Body>
Answer run_quick(Invocation& call) {
  using S = Signature<decltype(Body)>;
  typename S::Held held;
  {
    Reading reading(call.command, call.call, call.app(), *call.runtime);
    if (!S::read(reading, call.command.keys, held)) return records::Err{reading.take_rejection()};
  }
  if constexpr (std::is_void_v<typename S::Value>) {
    S::template call<Body>(held);
    return resolve_null();
  } else {
    return answer_of(S::template call<Body>(held));
  }
}

template <auto Body>
asio::awaitable<Answer> run_task(Invocation& call) {
  using S = Signature<decltype(Body)>;
  typename S::Held held;
  std::optional<Rejection> rejection;
  {
    Reading reading(call.command, call.call, call.app(), *call.runtime);
    if (!S::read(reading, call.command.keys, held)) rejection = reading.take_rejection();
  }
  if (rejection) co_return records::Err{std::move(*rejection)};
  if constexpr (std::is_void_v<typename S::Value>) {
    co_await S::template call<Body>(held);
    co_return resolve_null();
  } else {
    co_return answer_of(co_await S::template call<Body>(held));
  }
}

}  // namespace app::main
