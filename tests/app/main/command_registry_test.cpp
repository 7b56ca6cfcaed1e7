#include "app/main/command_registry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/main/assembly.hpp"
#include "app/main/command_table.hpp"

namespace app::main {
namespace {

Answer quick_body(Invocation&) { return resolve_null(); }
Answer other_quick_body(Invocation&) { return resolve_bool(true); }
asio::awaitable<Answer> task_body(Invocation&) { co_return resolve_null(); }

TEST(CommandRegistry, TheGroupsRegisterWithoutFaultAndEveryOtherRowNamesItsSubject) {
  const CommandBodies bodies = assemble_commands();
  for (const RegistrationError& fault : bodies.faults()) ADD_FAILURE() << fault.text();
  for (const CommandSpec& details : command_table()) {
    SCOPED_TRACE(details.name);
    const CommandBody body = bodies.body_of(details);
    // The body of the row's kind, registered or the unavailable one.
    EXPECT_EQ(body.quick != nullptr, details.kind == CommandKind::quick);
    EXPECT_EQ(body.task != nullptr, details.kind == CommandKind::task);
    EXPECT_TRUE(details.subject.ends_with(" is") || details.subject.ends_with(" are")) << details.subject;
    EXPECT_EQ(unavailable_text(details), std::string(details.subject) + " not available in this build.");
  }
  EXPECT_EQ(unavailable_text(*find_command("track_event")), "Usage statistics are not available in this build.");
}

TEST(CommandRegistry, RefusesUnknownNamesSecondBodiesAndTheOtherKind) {
  CommandRegistry registry;
  registry.quick("popup_supported", &quick_body);
  registry.quick("popup_supported", &other_quick_body);   // second body
  registry.quick("no_such_command", &quick_body);         // not in the table
  registry.task("popup_supported ", &task_body);          // names match exactly
  registry.task("cancel_browse", &task_body);             // a quick command
  registry.quick("browse_servers", &quick_body);          // a task command
  registry.quick("set_tray_tooltip", nullptr);            // no body at all
  registry.task("check_server", &task_body);
  const CommandBodies bodies = std::move(registry).finish();

  struct Expected {
    RegistrationFault fault;
    const char* command;
  };
  const Expected expected[] = {
      {RegistrationFault::second_body, "popup_supported"},  {RegistrationFault::unknown_command, "no_such_command"},
      {RegistrationFault::unknown_command, "popup_supported "}, {RegistrationFault::wrong_kind, "cancel_browse"},
      {RegistrationFault::wrong_kind, "browse_servers"},     {RegistrationFault::no_body, "set_tray_tooltip"},
  };
  ASSERT_EQ(bodies.faults().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(bodies.faults()[i].fault, expected[i].fault) << i;
    EXPECT_EQ(bodies.faults()[i].command, expected[i].command) << i;
  }
  EXPECT_EQ(bodies.faults()[0].text(), "popup_supported: the command already has a body");

  // The first body stays; a refused one leaves the row without a body.
  EXPECT_EQ(bodies.body_of(*find_command("popup_supported")).quick, &quick_body);
  EXPECT_EQ(bodies.body_of(*find_command("check_server")).task, &task_body);
  for (const char* name : {"cancel_browse", "browse_servers", "set_tray_tooltip"}) {
    EXPECT_FALSE(bodies.has_body(*find_command(name))) << name;
  }
  EXPECT_NE(bodies.body_of(*find_command("cancel_browse")).quick, nullptr);
  EXPECT_NE(bodies.body_of(*find_command("browse_servers")).task, nullptr);
}

TEST(CommandRegistry, AFaultEchoesAHugeNameOnlyInPart) {
  CommandRegistry registry;
  registry.quick(std::string(100000, 'x'), &quick_body);
  const CommandBodies bodies = std::move(registry).finish();
  ASSERT_EQ(bodies.faults().size(), 1u);
  EXPECT_LT(bodies.faults()[0].text().size(), 300u);
}

}  // namespace
}  // namespace app::main
