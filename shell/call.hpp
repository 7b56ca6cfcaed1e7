// A page's call to the native side, its one-shot answer and its channels.
//
// Arguments, results, channel messages and rejections travel as JSON text;
// the command dispatcher parses them. A call made with a byte buffer instead
// of a JSON object carries the bytes and the `raw` flag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "shell/access.hpp"

namespace shell {

class Window;

struct CallBody {
  bool raw = false;
  std::string json = "{}";  // the arguments object when !raw
  std::string bytes;        // the raw payload when raw
};

// The one answer of a call: resolve with a result's JSON text, or reject
// with a JSON value. The first answer wins; later ones are ignored. A call
// whose every responder copy is gone unanswered is rejected with
// "the command was dropped without an answer", so no page waits for ever.
// Callable from any thread.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string json)>;

  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(std::string json) const;
  void reject(std::string json) const;
  // Rejects with `text` as a JSON string.
  void reject_text(std::string_view text) const;
  bool answered() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// Sends messages on one page's per-call channel, in order, from any thread.
// Messages to a page that has gone away are dropped.
class ChannelSender {
 public:
  using Sink = std::function<void(std::string json)>;

  ChannelSender() = default;
  ChannelSender(std::uint64_t id, Sink sink) : id_(id), sink_(std::move(sink)) {}

  std::uint64_t id() const { return id_; }
  void send(std::string json) const {
    if (sink_) sink_(std::move(json));
  }

 private:
  std::uint64_t id_ = 0;
  Sink sink_;
};

// The form of a channel reference inside a call's arguments: the page's
// `Channel` objects serialise to this prefix followed by their id.
inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

struct Call {
  std::string name;
  CallBody body;
  std::shared_ptr<Window> window;  // the calling window
  std::string origin;              // the calling page's address
  AccessGrant grant;               // what allowed the call; handed on, never consulted
  Responder responder;
  // Makes the sender of one channel id of the calling page; set by the shell.
  std::function<ChannelSender(std::uint64_t)> open_channel;

  // The sender of the channel reference under `key` of the arguments, or
  // "invalid channel reference: " followed by the value found there (its
  // first characters when it is long).
  records::Result<ChannelSender, std::string> channel(std::string_view key) const;
};

// Decides, from a channel reference's JSON value, the channel id.
std::optional<std::uint64_t> parse_channel_reference(std::string_view json_value);

}  // namespace shell
