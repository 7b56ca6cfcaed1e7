/*
 * Gathers what an application registers before its shell is built. Each registering call appends a
 * record with one member filled and returns the builder, so calls chain and keep their order.
 * `collected` then walks the records once, appending services and window listeners to lists and
 * storing the other kinds in single slots.
 */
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

Builder::Collected Builder::collected() && {
  Collected c;
  for (auto& registration : registrations_) {
    // An empty callback tests false, so registering one leaves an earlier one in place: A then B
    // yields B, A then empty yields A.
    if (registration.second_start) c.second_start = std::move(registration.second_start);
    if (registration.service) c.services.push_back(std::move(registration.service));
    if (registration.setup) c.setup = std::move(registration.setup);
    if (registration.window_event) c.listeners.push_back(std::move(registration.window_event));
    if (registration.command) c.handler = std::move(registration.command);
  }
  registrations_.clear();
  return c;
}

Builder& Builder::command_handler(CommandHandler handler) {
  registrations_.emplace_back().command = std::move(handler);
  return *this;
}

}  // namespace shell
