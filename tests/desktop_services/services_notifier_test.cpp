// Desktop notifications against a fake notification server.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/services/desktop_notifier.hpp"
#include "tests/desktop_services/bus_fixture.hpp"

namespace shell::services {
namespace {

using services_test::FakeService;
using services_test::run_until;

// GDBus checks incoming arguments against these types before it calls the handler, so notify() can
// unpack them without checking the signature again. The same text serves the fake that stalls
// further down.
constexpr const char* server_xml = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg name='app_name' type='s' direction='in'/>
      <arg name='replaces_id' type='u' direction='in'/>
      <arg name='app_icon' type='s' direction='in'/>
      <arg name='summary' type='s' direction='in'/>
      <arg name='body' type='s' direction='in'/>
      <arg name='actions' type='as' direction='in'/>
      <arg name='hints' type='a{sv}' direction='in'/>
      <arg name='expire_timeout' type='i' direction='in'/>
      <arg name='id' type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg name='id' type='u' direction='in'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
    </method>
    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
  </interface>
</node>)";

// One Notify call as the server saw it.
struct Notified {
  // Text fields stay empty when the matching hint is absent, so an empty sound_name means that no
  // sound was named.
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktop_entry;
  std::string sound_name;
  bool suppress_sound = false;
};

struct FakeNotificationServer {
  explicit FakeNotificationServer(std::vector<const char*> capabilities)
      : caps(std::move(capabilities)),
        service("org.freedesktop.Notifications", "/org/freedesktop/Notifications", server_xml,
                [this](const std::string& method, GVariant* parameters, const std::string&, GError**) -> GVariant* {
                  if (method == "GetCapabilities") {
                    // "^as" needs a null-terminated array, which caps_with_end() supplies. Its
                    // temporary vector lives until the end of the statement, by which time the
                    // strings have been copied into the variant.
                    return g_variant_new("(^as)", caps_with_end().data());
                  }
                  if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
                  if (method == "Notify") return notify(parameters);
                  // Covers CloseNotification, which has no output: null without an error becomes
                  // an empty reply.
                  return nullptr;
                }) {}

  std::vector<const char*> caps_with_end() {
    auto list = caps;
    list.push_back(nullptr);
    return list;
  }

  GVariant* notify(GVariant* parameters) {
    Notified seen;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" strings are borrowed from parameters and are copied into seen below. The actions
    // iterator and the hints are new references that must be released here.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    seen.app_name = app;
    seen.summary = summary;
    seen.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) seen.actions.push_back(action);
    g_variant_iter_free(actions);
    const gchar* text = nullptr;
    // A lookup fails if the key is missing or has another type, and then leaves the field at its
    // default. The text points into hints, so it is copied before hints is released.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &text)) seen.desktop_entry = text;
    if (g_variant_lookup(hints, "sound-name", "&s", &text)) seen.sound_name = text;
    gboolean suppress = FALSE;
    if (g_variant_lookup(hints, "suppress-sound", "b", &suppress)) seen.suppress_sound = suppress;
    g_variant_unref(hints);
    // This runs on the service's thread while the test reads through seen(), so both take the
    // lock.
    std::lock_guard lock(mutex);
    calls.push_back(seen);
    // Ids follow from the number of calls: the first notification gets 1 + 40 = 41 and the second
    // 42. The tests emit their signals with these ids.
    return g_variant_new("(u)", static_cast<guint32>(calls.size() + 40));
  }

  // Returns a copy, so the test can inspect it without holding the lock.
  std::vector<Notified> seen() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::vector<const char*> caps;
  std::mutex mutex;
  std::vector<Notified> calls;
  // Must stay the last member. It is built after the data its handlers use and destroyed first,
  // which joins its thread before that data goes away.
  FakeService service;
};

TEST(ServicesNotifier, SendsTheAlertAndReportsJoinAndBodyClicksOnTheMainLoop) {
  FakeNotificationServer server({"actions", "body", "body-markup", "sound"});
  ASSERT_TRUE(server.service.ready());
  DesktopNotifier notifier(DesktopNotifierOptions{});

  std::vector<std::string> arguments;
  std::vector<std::thread::id> threads;
  auto record = [&](const std::string& argument) {
    arguments.push_back(argument);
    threads.push_back(std::this_thread::get_id());
  };
  // The first flag is true here and false in the next alert, and the sound hints follow it: a
  // named sound for this one, suppress-sound for the other.
  auto shown = notifier.show({"2 players on <Omaha & Co>", "<b>Sniper</b> & \"friends\"", true, true}, record);
  ASSERT_TRUE(shown) << message(shown.error());
  auto second = notifier.show({"Quillmar", "Still running", false, true}, record);
  ASSERT_TRUE(second);

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].app_name, "Quillmar");
  EXPECT_EQ(seen[0].summary, "2 players on <Omaha & Co>");
  // The server announced body-markup, so the body is escaped to show literally. The summary is
  // plain text by the protocol and goes out unchanged.
  EXPECT_EQ(seen[0].body, "&lt;b&gt;Sniper&lt;/b&gt; &amp; &quot;friends&quot;");
  // Actions are sent as pairs of key and label. "default" stands for a click on the body and has
  // an empty label here.
  EXPECT_EQ(seen[0].actions, (std::vector<std::string>{"default", "", "join", "Join"}));
  EXPECT_EQ(seen[0].desktop_entry, "org.quillmar.launcher");
  EXPECT_EQ(seen[0].sound_name, "message-new-instant");
  EXPECT_FALSE(seen[0].suppress_sound);
  EXPECT_TRUE(seen[1].suppress_sound);
  EXPECT_EQ(seen[1].sound_name, "");

  // The "Join" button on the first, a click on the body of the second.
  server.service.emit("ActionInvoked", g_variant_new("(us)", 41u, "join"));
  server.service.emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
  ASSERT_TRUE(run_until([&] { return arguments.size() == 2; }));
  // The callback gets the action's argument, not its key: "join" stays "join", but "default"
  // arrives as an empty string.
  EXPECT_EQ(arguments, (std::vector<std::string>{"join", ""}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

  // An activation is delivered once; unknown ids and actions are ignored.
  server.service.emit("ActionInvoked", g_variant_new("(us)", 41u, "join"));
  server.service.emit("ActionInvoked", g_variant_new("(us)", 99u, "default"));
  // There is no event to wait for when nothing should happen, so the loop runs for a fixed 100 ms
  // to let a wrong delivery show.
  run_until([] { return false; }, 100);
  EXPECT_EQ(arguments.size(), 2u);
}

TEST(ServicesNotifier, AClickSignalFromAnotherConnectionIsIgnored) {
  FakeNotificationServer server({"actions", "body"});
  ASSERT_TRUE(server.service.ready());
  DesktopNotifier notifier;
  std::vector<std::string> arguments;
  ASSERT_TRUE(notifier.show({"1 player on x", "body", false, true},
                            [&](const std::string& argument) { arguments.push_back(argument); }));

  // Another client on the bus sends the server's signal straight to us, and
  // broadcasts it too.
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(address, nullptr);
  // A separate connection has a unique name of its own, so its signals match the server's in path,
  // interface, member and id, and differ in sender.
  g_autoptr(GDBusConnection) forger = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(forger, nullptr);
  g_autoptr(GDBusConnection) ours = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The first pass addresses our connection directly and the second, with a null destination,
  // broadcasts. The cast gives both list elements the same type, which the loop's initializer list
  // requires.
  for (const gchar* destination : {g_dbus_connection_get_unique_name(ours), static_cast<const gchar*>(nullptr)}) {
    g_dbus_connection_emit_signal(forger, destination, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", 41u, "join"),
                                  nullptr);
  }
  // The signals must have left before the 300 ms wait begins, or the empty result would prove
  // nothing.
  g_dbus_connection_flush_sync(forger, nullptr, nullptr);
  run_until([] { return false; }, 300);
  EXPECT_TRUE(arguments.empty());

  // The server's own signal still counts.
  server.service.emit("ActionInvoked", g_variant_new("(us)", 41u, "join"));
  // Same id and action as before, now from the real server. Its arrival shows that the earlier
  // signals did not use up the one activation an alert can deliver.
  ASSERT_TRUE(run_until([&] { return !arguments.empty(); }));
  EXPECT_EQ(arguments, (std::vector<std::string>{"join"}));
}

TEST(ServicesNotifier, PlainTextServersGetTheBodyUnescapedAndNoActions) {
  // Neither "body-markup" nor "actions" is announced, so the body must go out unescaped and
  // without buttons.
  FakeNotificationServer server({"body"});
  ASSERT_TRUE(server.service.ready());
  DesktopNotifier notifier;
  ASSERT_TRUE(notifier.show({"Quillmar", "a < b & c", false, false}, {}));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "a < b & c");
  EXPECT_TRUE(seen[0].actions.empty());
}

TEST(ServicesNotifier, AServerThatDoesNotAnswerFailsWithinTheBound) {
  // The handler holds the service's thread until the test releases it, or for at most 5 seconds.
  // That is far beyond the 200 ms the notifier is given, so the call has to time out.
  std::promise<void> release;
  auto released = release.get_future().share();
  FakeService server("org.freedesktop.Notifications", "/org/freedesktop/Notifications", server_xml,
                     [released](const std::string&, GVariant*, const std::string&, GError**) -> GVariant* {
                       released.wait_for(std::chrono::seconds(5));
                       // An array holding just the terminator makes an empty capability list.
                       const char* none[] = {nullptr};
                       return g_variant_new("(^as)", none);
                     });
  ASSERT_TRUE(server.ready());
  DesktopNotifierOptions options;
  options.timeout_ms = 200;
  DesktopNotifier notifier(options);
  auto shown = notifier.show({"Quillmar", "body", false, false}, {});
  // Released before the assertions, because a failed one returns early and the server's destructor
  // would then have to wait for the blocked handler.
  release.set_value();
  ASSERT_FALSE(shown);
  EXPECT_EQ(message(shown.error()), "the desktop notification service did not answer in time");
}

TEST(ServicesNotifier, WithoutAServerShowFailsWithItsText) {
  DesktopNotifierOptions options;
  options.timeout_ms = 2000;
  DesktopNotifier notifier(options);
  const gint64 start = g_get_monotonic_time();
  auto shown = notifier.show({"Quillmar", "body", false, false}, {});
  ASSERT_FALSE(shown);
  EXPECT_EQ(message(shown.error()), "no desktop notification service is available");
  // The limit is in microseconds and equals the full 2000 ms time-out, so the failure must come
  // from the bus reporting no owner, not from waiting until time runs out.
  EXPECT_LT(g_get_monotonic_time() - start, 2'000'000);
}

}  // namespace
}  // namespace shell::services
