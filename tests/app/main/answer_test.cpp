// A body returns its result and the kernel writes the answer: through the
// dispatcher, each form a body may return, at once and as a task.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/main/command_registry.hpp"
#include "dispatch_fixture.hpp"
#include "records/rejection.hpp"

namespace app::main {
namespace {
// Declared early because the ContextValue specialisation below must be seen before the registry
// code first needs it. That specialisation cannot sit in the unnamed namespace, so the namespace
// is closed and opened again around it.
struct MasterAddress;
MasterAddress master_of(const BuildSettings& settings);
}  // namespace

template <>
struct ContextValue<MasterAddress> {
  // Names the function that makes the value, so a body can take a MasterAddress parameter without
  // a JSON key for it. This is why "addressed" is registered without keys.
  static constexpr auto make = &master_of;
};

namespace {

using testing::DispatchFixture;
using testing::quoted;

enum class Fault { Broken };
// An error type that is not text gets its words from a message overload, and the kernel sends
// those words as a string rejection.
std::string_view message(Fault) { return "it broke"; }

records::Result<std::vector<std::string>, std::string> listed(bool fail) {
  if (fail) return records::Err{std::string("no list")};
  return std::vector<std::string>{"a", "b"};
}
records::Result<void, std::string> done(bool fail) {
  if (fail) return records::Err{std::string("not done")};
  return {};
}
records::Result<bool, records::BrowseFailure> browsed(bool fail) {
  if (fail) return records::Err{records::BrowseFailure{records::BrowseFailureKind::Internal, "no master"}};
  return true;
}
// Success with an empty optional is still an answer: it is written as null, the same JSON that a
// void result gives.
records::Result<std::optional<std::string>, Fault> named(bool fail) {
  if (fail) return records::Err{Fault::Broken};
  return std::optional<std::string>();
}
// The value contains a double quote, so the expected answer shows that the kernel escapes it. The
// error takes the same path as in a quick body, only after a co_return.
asio::awaitable<records::Result<std::string, std::string>> awaited(bool fail) {
  if (fail) co_return records::Err{std::string("later")};
  co_return std::string("x\"y");
}
// A context value, made for each call from the run's settings.
struct MasterAddress {
  std::string text;
};
MasterAddress master_of(const BuildSettings& settings) { return {settings.master_address}; }
std::string addressed(const MasterAddress& master) { return master.text; }

std::uint32_t counted() { return 7; }
// JsonText is already JSON and goes out as it stands. A plain string with the same characters
// would arrive quoted and escaped.
asio::awaitable<JsonText> written() { co_return JsonText{R"({"k":1})"}; }

class ResultAnswers : public DispatchFixture {
 protected:
  // The base set-up must run first, as it builds the shell and runtime and fills commands_ with
  // the program's own commands. The last line then replaces that table, and dispatch() reads
  // commands_ at each call, so the tests reach these bodies.
  void SetUp() override {
    DispatchFixture::SetUp();
    constexpr Availability some{"shell", "Something is"};
    CommandRegistry registry;
    registry.quick<&listed>("listed", some, keys("fail"));
    registry.quick<&done>("done", some, keys("fail"));
    registry.quick<&browsed>("browsed", some, keys("fail"));
    registry.quick<&named>("named", some, keys("fail"));
    registry.task<&awaited>("awaited", some, keys("fail"));
    // The same body under a second name, run on the sweeps executor, so both executors must give
    // identical answers.
    registry.task<&awaited>("awaited_on_sweeps", some, keys("fail"), Executor::Sweeps);
    registry.quick<&counted>("counted", some);
    registry.quick<&addressed>("addressed", some);
    registry.task<&written>("written", some);
    commands_ = std::make_shared<const Commands>(std::move(registry).finish());
  }
};

TEST_F(ResultAnswers, TheKernelAnswersWhatTheBodyReturned) {
  const std::string browse_failure =
      Rejection::record(records::BrowseFailure{records::BrowseFailureKind::Internal, "no master"}).to_json();
  struct Case {
    const char* command;
    bool fail;
    bool ok;
    std::string json;
  };
  const std::vector<Case> cases{
      {"listed", false, true, R"(["a","b"])"},
      {"listed", true, false, quoted("no list")},
      {"done", false, true, "null"},
      {"done", true, false, quoted("not done")},
      {"browsed", false, true, "true"},
      {"browsed", true, false, browse_failure},
      {"named", false, true, "null"},
      {"named", true, false, quoted("it broke")},
      {"awaited", false, true, R"("x\"y")"},
      {"awaited", true, false, quoted("later")},
      {"awaited_on_sweeps", false, true, R"("x\"y")"},
      {"awaited_on_sweeps", true, false, quoted("later")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.fail ? " failing" : ""));
    const auto outcome = dispatch(c.command, c.fail ? R"({"fail":true})" : R"({"fail":false})");
    // Stops at a call without an answer, since ok and json would then hold just their defaults.
    ASSERT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.json, c.json);
  }
  // Shows that a record error is sent as a JSON object, not as a quoted string. The table alone
  // could not, because its expected text comes from the same conversion.
  EXPECT_EQ(browse_failure.front(), '{');
  EXPECT_EQ(dispatch("counted", "{}").json, "7");
  EXPECT_EQ(dispatch("written", "{}").json, R"({"k":1})");
  // The address is the one the fixture put into the build settings, so the value was made from the
  // run's settings.
  EXPECT_EQ(dispatch("addressed", "{}").json, quoted("127.0.0.1:1"));
  // A key that does not read is still the kernel's rejection.
  const auto unread = dispatch("listed", R"({"fail":1})");
  // The number 1 is not accepted as a bool, so the call is rejected with the key and command named
  // and the body does not run.
  EXPECT_FALSE(unread.ok);
  EXPECT_NE(unread.json.find("invalid args `fail` for command `listed`"), std::string::npos) << unread.json;
}

}  // namespace
}  // namespace app::main
