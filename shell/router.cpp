/*
 * Takes a page call from arrival to answer. The route first needs a window and a grant from the
 * access policy, then offers the call to the shell's own commands in route_own, and only then
 * moves it into the command handler. Each stage either answers through the responder, passes the
 * duty to answer on, or lets the next stage try. The grant made at the start is used again later,
 * as the scope that decides which addresses may be opened.
 */
#include "shell/router.hpp"

#include <nlohmann/json.hpp>

#include "records/args.hpp"
#include "shell/json_text.hpp"
#include "shell/window.hpp"

namespace shell {

namespace {

using nlohmann::json;

// The short name of a shell command key, for argument errors.
std::string_view short_name(std::string_view key) {
  // "plugin:event|listen" gives "listen"; a key without a bar comes back whole. The result is a
  // view into the key, which must outlive it.
  auto bar = key.find('|');
  return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

// Reads an optional string member; false with `error` set when it has
// another type.
bool optional_string(const json& args, const char* key, std::string_view command, std::optional<std::string>& out,
                     std::string& error) {
  // An absent member and an explicit null both count as not given: the result is true and `out`
  // stays as it was.
  auto member = args.find(key);
  if (member == args.end() || member->is_null()) return true;
  if (!member->is_string()) {
    error = records::invalid_args_text(command, key, "invalid type: expected a string");
    return false;
  }
  out = member->get<std::string>();
  return true;
}

}  // namespace

// Each of the three functions may be empty: without a policy every call is refused, without a
// handler foreign commands are not found, and without an opener open_url is rejected.
Router::Router(AccessPolicy access, CommandHandler handler, OpenUrl open_url, std::string version)
    : access_(std::move(access)),
      handler_(std::move(handler)),
      open_url_(std::move(open_url)),
      version_(std::move(version)) {}

void Router::route(IncomingCall incoming, std::shared_ptr<Window> window,
                   std::function<ChannelSender(std::uint64_t)> open_channel,
                   Responder responder) const {  // NOLINT(performance-unnecessary-value-param): held to the end
  const std::string& name = incoming.name;
  if (!window) {
    responder.reject_text("Command " + name + " not allowed by ACL");
    return;
  }
  Origin origin = origin_of(incoming.page_address);
  std::optional<AccessGrant> grant;
  // With no policy the grant stays empty, so the default is refusal.
  if (access_) {
    grant = access_(AccessRequest{window->label(), window->label(), origin, name});
  }
  if (!grant) {
    responder.reject_text("Command " + name + " not allowed by ACL");
    return;
  }
  if (route_own(name, incoming.body, *grant, *window, responder)) return;

  bool taken = false;
  if (handler_) {
    Call call;
    // The name is copied, not moved, because the not-found text below still needs it after the
    // call is gone.
    call.name = name;
    call.body = std::move(incoming.body);
    call.window = std::move(window);
    call.origin = std::move(incoming.page_address);
    call.grant = std::move(*grant);
    call.responder = responder;
    call.open_channel = std::move(open_channel);
    taken = handler_(std::move(call));
  }
  // A handler that answered but returned false gets no second answer; one that returned true may
  // still answer later.
  if (!taken && !responder.answered()) responder.reject_text("Command " + name + " not found");
}

bool Router::route_own(const std::string& name, const CallBody& body, const AccessGrant& grant, Window& window,
                       const Responder& responder) const {
  namespace keys = commands;
  if (name != keys::app_version && name != keys::set_focus && name != keys::request_user_attention &&
      name != keys::open_url && name != keys::listen && name != keys::unlisten) {
    return false;
  }
  if (name == keys::app_version) {
    responder.resolve(json_string(version_));
    return true;
  }
  if (name == keys::set_focus) {
    auto done = window.set_focus();
    if (done)
      responder.resolve("null");
    else
      responder.reject_text(message(done.error()));
    return true;
  }

  // A raw body becomes null and unparsable text a discarded value instead of an exception, so the
  // one object check below rejects both.
  json args = body.raw ? json() : json::parse(body.json, nullptr, false);
  if (!args.is_object()) {
    responder.reject_text(records::invalid_args_text(short_name(name), "args", "expected a JSON object"));
    return true;
  }
  std::string error;
  if (name == keys::request_user_attention) {
    std::optional<std::string> value;
    if (!optional_string(args, "value", short_name(name), value, error)) {
      responder.reject_text(error);
      return true;
    }
    // An absent or null value equals neither text and leaves the level empty, which is passed on
    // to clear the request.
    std::optional<AttentionLevel> level;
    if (value == "informational")
      level = AttentionLevel::Informational;
    else if (value == "critical")
      level = AttentionLevel::Critical;
    else if (value) {
      responder.reject_text(
          records::invalid_args_text(short_name(name), "value", "unknown variant, expected informational or critical"));
      return true;
    }
    auto done = window.request_user_attention(level);
    if (done)
      responder.resolve("null");
    else
      responder.reject_text(message(done.error()));
    return true;
  }
  if (name == keys::open_url) {
    auto url = args.find("url");
    if (url == args.end() || !url->is_string()) {
      responder.reject_text(records::invalid_args_text(
          short_name(name), "url", url == args.end() ? "missing required key url" : "invalid type: expected a string"));
      return true;
    }
    std::optional<std::string> with;
    if (!optional_string(args, "with", short_name(name), with, error)) {
      responder.reject_text(error);
      return true;
    }
    const auto& address = url->get_ref<const std::string&>();
    // The scope is checked before the opener is looked for, so a forbidden address never reaches
    // open_url_.
    if (!scope_allows(grant, address, with)) {
      responder.reject_text(open_refusal_text(address, with));
      return true;
    }
    if (!open_url_) {
      responder.reject_text("no opener is available");
      return true;
    }
    // The callback may run after this method has returned, so it holds its own copy of the
    // responder and nothing that refers to `args`.
    open_url_(address, [responder](const records::Result<void, std::string>& opened) {
      if (opened)
        responder.resolve("null");
      else
        responder.reject_text(opened.error());
    });
    return true;
  }
  // listen / unlisten: the page keeps its own listeners; the call only
  // passes the access list.
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) {
    responder.reject_text(records::invalid_args_text(
        short_name(name), "event",
        event == args.end() ? "missing required key event" : "invalid type: expected a string"));
    return true;
  }
  responder.resolve("null");
  return true;
}

}  // namespace shell
