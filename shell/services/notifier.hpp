// Desktop notifications with an optional "Join" button.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace shell::services {

enum class NotifyError { NoSessionBus, NoServer, TimedOut, Refused };

std::string_view message(NotifyError error);

struct Notification {
  std::string title;
  // Plain text; escaped where the server reads markup.
  std::string body;
  // The desktop's message sound when true; silent when false.
  bool sound = false;
  // Adds the button "Join", whose activation argument is "join".
  bool join_action = false;
};

// Called with "join" for the button and "" for a click on the body.
using ActivationHandler = std::function<void(const std::string& argument)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows the notification; callable from any thread. The activation
  // handler runs later on the main loop, at most once.
  virtual records::Result<void, NotifyError> show(const Notification& notification, ActivationHandler on_activated) = 0;
};

}  // namespace shell::services
