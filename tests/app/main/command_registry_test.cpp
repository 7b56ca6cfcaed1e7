/*
 * Checks the command table in two ways: as the program assembles it, and as small registries built
 * by hand. The assembled table must be free of faults, describe each command consistently, and
 * agree with the permission manifest in both directions. The hand-built registries show what
 * happens when a name is registered twice. In both cases registration comes first, and finish()
 * then turns the registry into a fixed table that is searched by exact name and carries the faults
 * found on the way.
 */
#include "app/main/command_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/startup/commands.hpp"
#include "config/permissions.hpp"

namespace app::main {
namespace {

Answer quick_body() { return resolve_null(); }
Answer other_quick_body(bool) { return resolve_bool(true); }
asio::awaitable<Answer> task_body() { co_return resolve_null(); }

TEST(CommandRegistry, TheGroupsRegisterWithoutFaultEachCommandNamingItsSubject) {
  const auto commands = app::startup::assemble_commands();
  for (const RegistrationError& fault : commands->faults()) ADD_FAILURE() << fault.text();
  for (const Command& command : commands->all()) {
    SCOPED_TRACE(command.name);
    // The kind and the two body pointers must agree: a quick command has a quick body and no task
    // body, and a task command the reverse.
    EXPECT_EQ(command.quick != nullptr, command.kind == CommandKind::Quick);
    EXPECT_EQ(command.task != nullptr, command.kind == CommandKind::Task);
    const std::string_view subject = command.availability.subject;
    // The subject has to end in its verb because unavailable_text appends " not available in this
    // build." to it. "The server list is" therefore gives a whole sentence.
    EXPECT_TRUE(subject.ends_with(" is") || subject.ends_with(" are")) << subject;
    EXPECT_EQ(subject.rfind("This feature", 0), std::string_view::npos);
    EXPECT_EQ(unavailable_text(command), std::string(subject) + " not available in this build.");
    std::set<std::string_view> keys;
    for (std::string_view key : command.keys) EXPECT_TRUE(keys.insert(key).second) << "reads " << key << " twice";
    // The secret flags run parallel to the keys, one for each, so a different length would pair a
    // flag with the wrong key.
    EXPECT_EQ(command.secret.size(), command.keys.size());
  }
  EXPECT_EQ(unavailable_text(*commands->find("browse_servers")), "The server list is not available in this build.");
  // Only the password is secret.
  for (const Command& command : commands->all()) {
    EXPECT_EQ(command.has_secret(), command.name == "add_admin_server") << command.name;
  }
}

// The permission manifest is the program's own list; the registry is what
// runs. Every command is in both, once, and in the same set.
TEST(CommandRegistry, AgreesWithThePermissionManifest) {
  namespace permissions = config::permissions;
  const auto commands = app::startup::assemble_commands();
  const permissions::PermissionManifest manifest = permissions::application_manifest();
  const std::vector<std::string_view> listed = permissions::commands();
  std::map<std::string, int> registered;
  for (const Command& command : commands->all()) {
    SCOPED_TRACE(command.name);
    EXPECT_EQ(++registered[std::string(command.name)], 1) << "registered twice";
    EXPECT_NE(std::find(listed.begin(), listed.end(), command.name), listed.end()) << "not in the manifest";
    const permissions::PermissionSet* set = manifest.find_set(command.availability.set);
    // The set is dereferenced below, so a missing one must end the test here.
    ASSERT_NE(set, nullptr) << "no set " << command.availability.set;
    const std::string allow = permissions::allow_identifier(command.name);
    EXPECT_NE(std::find(set->permissions.begin(), set->permissions.end(), allow), set->permissions.end())
        << "not in the set " << command.availability.set;
    // A command allowed by a second set would stay allowed after its own set was withdrawn, so its
    // permission may appear in no other set.
    for (const permissions::PermissionSet& other : manifest.sets) {
      if (other.identifier == set->identifier) continue;
      EXPECT_EQ(std::find(other.permissions.begin(), other.permissions.end(), allow), other.permissions.end())
          << "also in the set " << other.identifier;
    }
  }
  for (std::string_view name : listed) {
    EXPECT_NE(commands->find(name), nullptr) << name << " is in the manifest but no group registers it";
  }
  // The loops above prove that each side contains the other's names. Equal sizes add that the
  // manifest does not list a name twice.
  EXPECT_EQ(commands->all().size(), listed.size());
}

TEST(CommandRegistry, MatchesNamesExactly) {
  const auto commands = app::startup::assemble_commands();
  ASSERT_NE(commands->find("track_event"), nullptr);
  for (std::string_view name :
       {std::string_view("Track_event"), std::string_view("track_event "), std::string_view("track"),
        std::string_view("track_event\0", 12), std::string_view("")}) {
    EXPECT_EQ(commands->find(name), nullptr) << name;
  }
}

TEST(CommandRegistry, RefusesASecondBodyAndKeepsTheFirst) {
  constexpr Availability some{"shell", "Something is"};
  CommandRegistry registry;
  registry.quick<&quick_body>("popup_supported", some);
  registry.quick<&other_quick_body>("popup_supported", some, keys("enabled"));
  registry.task<&task_body>("popup_supported ", some);  // names match exactly
  const Commands commands = std::move(registry).finish();
  ASSERT_EQ(commands.faults().size(), 1u);
  EXPECT_EQ(commands.faults()[0].fault, RegistrationFault::SecondBody);
  EXPECT_EQ(commands.faults()[0].text(), "popup_supported: the command already has a body");
  // Two entries remain: the first body under the plain name, and the task under the name with a
  // trailing space, which counts as a different command.
  ASSERT_EQ(commands.all().size(), 2u);
  EXPECT_EQ(commands.find("popup_supported")->quick, &run_quick<&quick_body>);
  // The refused registration brought a key of its own. The kept command must not pick it up, or
  // its keys would no longer fit its body.
  EXPECT_TRUE(commands.find("popup_supported")->keys.empty());
  EXPECT_EQ(commands.find("popup_supported ")->kind, CommandKind::Task);
}

TEST(CommandRegistry, AFaultEchoesAHugeNameOnlyInPart) {
  const std::string huge(100000, 'x');
  CommandRegistry registry;
  registry.quick<&quick_body>(huge, {"shell", "Something is"});
  registry.quick<&quick_body>(huge, {"shell", "Something is"});
  const Commands commands = std::move(registry).finish();
  // The second registration of the same name gives one fault, whose text must stay under 300
  // characters although the name has 100000.
  ASSERT_EQ(commands.faults().size(), 1u);
  EXPECT_LT(commands.faults()[0].text().size(), 300u);
}

}  // namespace
}  // namespace app::main
