// The reading of one command call's arguments, from the body's own
// signature: each parameter is read in its order by the reader its type
// chooses at compile time, and the first that cannot be read ends the
// reading with the rejection text the page receives.
//
// The readers, by parameter type:
//  - `shell::App&` (or const): the application handle, the calling window's;
//  - `T&` or `std::shared_ptr<T>`: the registered state of type T;
//  - `BuildSettings`: the run's settings (the registered ones, else the
//    compiled ones);
//  - `Channel<M>`: the page's channel for messages of type M, by its key;
//  - `Secret`: a text under its key whose every buffer is wiped;
//  - `Usize`: an unsigned count of the platform's word size;
//  - a context value (a type with a `ContextValue`, declared beside it):
//    made for the call from what its `make` function's parameters read;
//  - any other type, by value or const reference: the JSON value under its
//    key, read by the type's codec (`std::optional` of it for an argument
//    that may be absent or null).
// The JSON keys are given, in order, where the command is registered
// (app/main/command_registry.hpp), one for each parameter that takes one.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "app/main/answer.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/context_value.hpp"
#include "records/json/json.hpp"
#include "records/json/value.hpp"
#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace app::main {

class CommandRuntime;
struct Command;

// A text that carried a secret: its buffer is wiped before it is released.
// Held as std::shared_ptr<SecretText>, so that no copy of the text is made.
class SecretText {
 public:
  SecretText(std::string text, const CommandRuntime* runtime) : text_(std::move(text)), runtime_(runtime) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  const CommandRuntime* runtime_ = nullptr;
};

// A secret argument (an RCON password).
using Secret = std::shared_ptr<SecretText>;

// An unsigned count of the platform's word size, named "usize" in texts.
struct Usize {
  std::uint64_t value = 0;
};

// The page's channel for the call's messages of type Message (a progress
// record); what goes out is that record's JSON text.
template <class Message>
struct Channel : shell::ChannelSender {
  explicit Channel(shell::ChannelSender sender) : shell::ChannelSender(std::move(sender)) {}
};

// Wipes a buffer that carried a secret and empties it; `what` names the
// buffer for the runtime's wipe witness.
void wipe(const CommandRuntime& runtime, std::string_view what, std::string& buffer);

// The reading of one call: the parsed arguments object, and the rejection
// once something failed. The readers below ask it for what they need.
class Reading {
 public:
  Reading(const Command& command, const shell::Call& call, shell::App& app, const CommandRuntime& runtime);
  ~Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // The value under `key` into `out`: null for an absent (or null)
  // optional argument. False, with the rejection kept, when there is none.
  bool value(std::string_view key, bool optional, const records::json::Value*& out);
  // The argument under `key` is not of its type: false, with the rejection.
  bool invalid(std::string_view key, std::string_view reason);
  // The call's channel under `key`.
  bool channel(std::string_view key, shell::ChannelSender& out);
  // The state a parameter names is not registered.
  bool missing_state(std::string_view type);

  shell::App& app() { return app_; }
  const CommandRuntime& runtime() const { return runtime_; }
  Rejection take_rejection() { return std::move(*rejection_); }

 private:
  bool reject(std::string text);
  std::string syntax_fault_text(std::string_view reason) const;

  const Command& command_;
  const shell::Call& call_;
  shell::App& app_;
  const CommandRuntime& runtime_;
  records::json::Value parsed_;
  bool parsed_ok_ = false;
  std::optional<std::string> repeated_;
  std::optional<Rejection> rejection_;
};

// The name of a state type, for the text of a missing state.
std::string state_type_name(const std::type_info& type);

// A type whose values the kernel makes for each call: declared beside the
// type by a specialization of ContextValue (app/main/context_value.hpp).
template <class T>
concept HasContextValue = requires {
  ContextValue<T>::make;
};

namespace reader {

// Whether a parameter takes a JSON key, and whether its value is secret.
struct Keyed {
  static constexpr bool keyed = true;
  static constexpr bool secret = false;
};
struct Unkeyed {
  static constexpr bool keyed = false;
  static constexpr bool secret = false;
};

// A JSON value of type T under its key.
template <class T>
struct Json : Keyed {
  using Held = std::optional<T>;
  static bool read(Reading& reading, std::string_view key, Held& out) {
    const records::json::Value* value = nullptr;
    if (!reading.value(key, false, value)) return false;
    auto read = records::json::read_value<T>(*value);
    if (!read) return reading.invalid(key, read.error());
    out.emplace(std::move(*read));
    return true;
  }
  static T pass(Held& held) { return std::move(*held); }
};

template <class T>
struct Json<std::optional<T>> : Keyed {
  using Held = std::optional<T>;
  static bool read(Reading& reading, std::string_view key, Held& out) {
    const records::json::Value* value = nullptr;
    if (!reading.value(key, true, value)) return false;
    if (value == nullptr) return true;
    auto read = records::json::read_value<T>(*value);
    if (!read) return reading.invalid(key, read.error());
    out.emplace(std::move(*read));
    return true;
  }
  static std::optional<T> pass(Held& held) { return std::move(held); }
};

template <>
struct Json<Usize> : Keyed {
  using Held = Usize;
  static bool read(Reading& reading, std::string_view key, Held& out);
  static Usize pass(Held& held) { return held; }
};

template <>
struct Json<Secret> : Keyed {
  static constexpr bool secret = true;
  using Held = Secret;
  static bool read(Reading& reading, std::string_view key, Held& out);
  static Secret pass(Held& held) { return held; }
};

template <class Message>
struct Json<Channel<Message>> : Keyed {
  using Held = shell::ChannelSender;
  static bool read(Reading& reading, std::string_view key, Held& out) { return reading.channel(key, out); }
  static Channel<Message> pass(Held& held) { return Channel<Message>(held); }
};

template <>
struct Json<BuildSettings> : Unkeyed {
  using Held = std::optional<BuildSettings>;
  static bool read(Reading& reading, std::string_view key, Held& out);
  static const BuildSettings& pass(Held& held) { return *held; }
};

// A registered state, looked up by its type.
template <class T>
struct State : Unkeyed {
  using Held = std::shared_ptr<T>;
  static bool read(Reading& reading, std::string_view, Held& out) {
    out = reading.app().template state<T>();
    if (!out) return reading.missing_state(state_type_name(typeid(T)));
    return true;
  }
};

// The application handle.
struct App : Unkeyed {
  using Held = shell::App*;
  static bool read(Reading& reading, std::string_view, Held& out) {
    out = &reading.app();
    return true;
  }
  static shell::App& pass(Held& held) { return *held; }
};

template <class T>
struct Context;

template <class Parameter>
struct Of {
  using type = std::conditional_t<HasContextValue<std::remove_cvref_t<Parameter>>,
                                  Context<std::remove_cvref_t<Parameter>>, Json<std::remove_cvref_t<Parameter>>>;
};
template <>
struct Of<shell::App&> {
  using type = App;
};
template <>
struct Of<const shell::App&> {
  using type = App;
};
template <class T>
requires(!std::is_const_v<T>) struct Of<T&> {
  struct type : State<T> {
    static T& pass(typename State<T>::Held& held) { return *held; }
  };
};
template <class T>
struct Of<std::shared_ptr<T>> {
  struct type : State<T> {
    static std::shared_ptr<T> pass(typename State<T>::Held& held) { return held; }
  };
};
template <>
struct Of<Secret> {
  using type = Json<Secret>;
};

}  // namespace reader

// The reader of a body's parameter.
template <class Parameter>
using ReaderOf = typename reader::Of<Parameter>::type;

// The reading of a list of parameters, in order.
template <class... Parameters>
struct Reads {
  using Held = std::tuple<typename ReaderOf<Parameters>::Held...>;
  static constexpr std::size_t keyed = (std::size_t{0} + ... + (ReaderOf<Parameters>::keyed ? 1 : 0));
  static constexpr std::size_t secrets = (std::size_t{0} + ... + (ReaderOf<Parameters>::secret ? 1 : 0));

  // The place of parameter I's key among the keys.
  template <std::size_t I>
  static constexpr std::size_t key_place() {
    constexpr bool keyed_flags[] = {ReaderOf<Parameters>::keyed..., false};
    std::size_t place = 0;
    for (std::size_t i = 0; i < I; ++i) place += keyed_flags[i] ? 1 : 0;
    return place;
  }
  // Which of the keys are secret, in key order.
  static constexpr std::array<bool, keyed> secret_keys() {
    std::array<bool, keyed> out{};
    constexpr bool keyed_flags[] = {ReaderOf<Parameters>::keyed..., false};
    constexpr bool secret_flags[] = {ReaderOf<Parameters>::secret..., false};
    std::size_t place = 0;
    for (std::size_t i = 0; i < sizeof...(Parameters); ++i) {
      if (!keyed_flags[i]) continue;
      if constexpr (keyed > 0) out[place] = secret_flags[i];
      ++place;
    }
    return out;
  }

  // Reads every parameter in order into `held`; false at the first failure.
  static bool read(Reading& reading, std::span<const std::string_view> keys, Held& held) {
    return read_each(reading, keys, held, std::index_sequence_for<Parameters...>{});
  }

  template <auto Function>
  static decltype(auto) call(Held& held) {
    return call_each<Function>(held, std::index_sequence_for<Parameters...>{});
  }

 private:
  template <std::size_t... I>
  static bool read_each(Reading& reading, [[maybe_unused]] std::span<const std::string_view> keys, Held& held,
                        std::index_sequence<I...>) {
    return (ReaderOf<Parameters>::read(reading, ReaderOf<Parameters>::keyed ? keys[key_place<I>()] : std::string_view(),
                                       std::get<I>(held)) &&
            ...);
  }
  template <auto Function, std::size_t... I>
  static decltype(auto) call_each(Held& held, std::index_sequence<I...>) {
    return Function(ReaderOf<Parameters>::pass(std::get<I>(held))...);
  }
};

namespace reader {

// A context value: made for the call by its type's `ContextValue::make`
// from what that function's own parameters read (no JSON key).
template <class T>
struct Context : Unkeyed {
  template <class Make>
  struct MakeReads;
  template <class Made, class... Parameters>
  struct MakeReads<Made (*)(Parameters...)> : Reads<Parameters...> {
    static_assert(std::is_same_v<Made, T>, "a context value's make returns the value");
  };
  using Inner = MakeReads<std::remove_cv_t<decltype(ContextValue<T>::make)>>;
  static_assert(Inner::keyed == 0, "a context value reads no JSON key");

  using Held = std::optional<T>;
  static bool read(Reading& reading, std::string_view, Held& out) {
    typename Inner::Held inner;
    if (!Inner::read(reading, {}, inner)) return false;
    out.emplace(Inner::template call<ContextValue<T>::make>(inner));
    return true;
  }
  static T&& pass(Held& held) { return std::move(*held); }
};

}  // namespace reader

// What a body returns: its answer, at once or as a task.
template <class Returned>
struct Outcome {
  static constexpr bool task = false;
  using Value = Returned;
};
template <class Returned>
struct Outcome<asio::awaitable<Returned>> {
  static constexpr bool task = true;
  using Value = Returned;
};

// The signature of a body: whether it is a task, and its parameters.
template <class Body>
struct Signature;
template <class Returned, class... Parameters>
struct Signature<Returned (*)(Parameters...)> : Reads<Parameters...> {
  static constexpr bool task = Outcome<Returned>::task;
  using Value = typename Outcome<Returned>::Value;
};

}  // namespace app::main
