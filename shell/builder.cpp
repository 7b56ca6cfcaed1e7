#include "shell/builder.hpp"

namespace shell {

Builder& Builder::single_instance(SecondStartCallback callback) {
  registrations_.emplace_back().second_start = std::move(callback);
  return *this;
}

Builder& Builder::service(std::shared_ptr<Service> service) {
  registrations_.emplace_back().service = std::move(service);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  registrations_.emplace_back().setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
  registrations_.emplace_back().window_event = std::move(listener);
  return *this;
}

Builder::Collected Builder::collected() const {
  Collected c;
  for (const auto& registration : registrations_) {
    if (registration.second_start) c.second_start = registration.second_start;
    if (registration.service) c.services.push_back(registration.service);
    if (registration.setup) c.setup = registration.setup;
    if (registration.window_event) c.listeners.push_back(registration.window_event);
    if (registration.command) c.handler = registration.command;
  }
  return c;
}

Builder& Builder::command_handler(CommandHandler handler) {
  registrations_.emplace_back().command = std::move(handler);
  return *this;
}

}  // namespace shell
