// The arrival of a page call: the access decision, the shell's own
// services, then the command handler. Shared by both implementations; runs
// on the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/builder.hpp"
#include "shell/call.hpp"
#include "shell/context.hpp"

namespace shell {

struct IncomingCall {
  std::string name;
  CallBody body;
  std::string page_address;  // the web view's current address
};

class Router {
 public:
  Router(AccessPolicy access, CommandHandler handler, OpenUrl open_url, std::string version);

  // Answers the call exactly once, now or through the handler later.
  // `responder` is taken by value: the call is dropped without an answer
  // once its last copy goes, so the caller's own must not outlive the route.
  void route(IncomingCall incoming, std::shared_ptr<Window> window,
             std::function<ChannelSender(std::uint64_t)> open_channel, Responder responder) const;

 private:
  bool route_own(const std::string& name, const CallBody& body, const AccessGrant& grant, Window& window,
                 const Responder& responder) const;

  AccessPolicy access_;
  CommandHandler handler_;
  OpenUrl open_url_;
  std::string version_;
};

}  // namespace shell
