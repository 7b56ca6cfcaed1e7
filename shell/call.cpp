/*
 * Brings a call's answer back to its page and finds the channels named in its arguments. Copies of
 * a responder share one core, whose atomic flag lets a single answer through to the sink.
 * `Call::channel` picks a member out of the arguments, has `parse_channel_reference` turn it into
 * an id and hands that to `open_channel`.
 */
#include "shell/call.hpp"

#include <atomic>
#include <charconv>
#include <nlohmann/json.hpp>

#include "records/echo.hpp"
#include "shell/json_text.hpp"

namespace shell {

struct Responder::Core {
  explicit Core(Sink s) : sink(std::move(s)) {}
  ~Core() {
    // Runs when the last responder copy goes; the flag is still false only if nobody answered.
    if (!done.exchange(true) && sink) {
      sink(false, json_string("the command was dropped without an answer"));
    }
  }
  void answer(bool ok, std::string json) {
    // The exchange sets the flag and reads its old value in one step, so of two threads answering
    // at once just one sees false and goes on.
    if (done.exchange(true)) return;
    if (sink) sink(ok, std::move(json));
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : core_(std::make_shared<Core>(std::move(sink))) {}

void Responder::resolve(std::string json) const {
  if (core_) core_->answer(true, std::move(json));
}

void Responder::reject(std::string json) const {
  if (core_) core_->answer(false, std::move(json));
}

void Responder::reject_text(std::string_view text) const { reject(json_string(text)); }

// A default-made responder has no core and counts as answered.
bool Responder::answered() const { return !core_ || core_->done.load(); }

std::optional<std::uint64_t> parse_channel_reference(std::string_view json_value) {
  // With exceptions off, malformed JSON gives a discarded value, which fails the string test
  // below.
  auto value = nlohmann::json::parse(json_value, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() <= channel_prefix.size() || text.compare(0, channel_prefix.size(), channel_prefix) != 0) {
    return std::nullopt;
  }
  std::string_view digits(text.data() + channel_prefix.size(), text.size() - channel_prefix.size());
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // `from_chars` stops at the first non-digit, so the end check is what refuses "__CHANNEL__:7x";
  // "__CHANNEL__:7" gives 7. A number beyond 64 bits sets `ec`.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

records::Result<ChannelSender, std::string> Call::channel(std::string_view key) const {
  // Stays "null" for a raw body, bad JSON or an absent key, so these all end in the same error.
  std::string found = "null";
  if (!body.raw) {
    auto args = nlohmann::json::parse(body.json, nullptr, false);
    if (args.is_object()) {
      auto member = args.find(std::string(key));
      if (member != args.end()) {
        found = member->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
    }
  }
  auto id = parse_channel_reference(found);
  if (!id || !open_channel) return records::Err{"invalid channel reference: " + records::echo(found)};
  return open_channel(*id);
}

}  // namespace shell
