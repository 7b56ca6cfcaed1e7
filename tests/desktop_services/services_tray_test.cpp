// The tray icon against a fake StatusNotifierWatcher and host.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdkx.h>

#include "shell/gtk/services/desktop_tray.hpp"
#include "shell/gtk/services/status_icon_tray.hpp"
#include "tests/desktop_services/bus_fixture.hpp"

namespace shell::services {
namespace {

using services_test::FakeService;
using services_test::get_property;
using services_test::run_until;

// The bound on each answer of the bus or the watcher: reached only when one
// does not come, so it is generous for a loaded machine.
constexpr int answer_bound_ms = 30000;

// Introspection data for the fake's object. The two handlers given to FakeService answer by these
// names, so a method or property added here needs a matching branch there.
constexpr const char* watcher_xml = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface>
</node>)";

// The watcher side of the protocol, with a host present or not; one that is
// still starting owns its name before its object exists.
struct FakeWatcher {
  // The handlers capture `this` and use the mutex and both vectors, which is why `service` is the
  // last member: it is constructed after them and destroyed before them. With `export_now` false
  // the object is left for the test to export through `service.export_object()`.
  explicit FakeWatcher(bool host_registered, bool export_now = true)
      : service(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", watcher_xml,
            [this](const std::string& method, GVariant* parameters, const std::string& sender, GError**) {
              // Only item registrations are recorded. A host registration falls through to the
              // same empty answer, since neither method declares an out argument.
              if (method == "RegisterStatusNotifierItem") {
                // "&s" lends a pointer into `parameters`; push_back copies the text, so nothing
                // dangles once the call is over.
                const gchar* name = nullptr;
                g_variant_get(parameters, "(&s)", &name);
                // One lock covers both vectors, so an item and its sender are added together and a
                // reader sees equal lengths.
                std::lock_guard lock(mutex);
                items.push_back(name);
                senders.push_back(sender);
              }
              return static_cast<GVariant*>(nullptr);
            },
            [host_registered](const std::string& name) -> GVariant* {
              // `host_registered` is captured by value and so stays fixed for the watcher's life.
              // A test that needs the other answer builds another FakeWatcher.
              if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(host_registered);
              if (name == "ProtocolVersion") return g_variant_new_int32(0);
              // A null array with length 0 makes an empty "as" value. The property reads as empty
              // whatever `items` holds; tests look at registered() instead.
              if (name == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
              return nullptr;
            },
            export_now) {}

  // Returns a copy taken under the lock, so a caller can go through it while further registrations
  // arrive.
  std::vector<std::string> registered() {
    std::lock_guard lock(mutex);
    return items;
  }
  std::string sender() {
    std::lock_guard lock(mutex);
    return senders.empty() ? "" : senders.front();
  }

  std::mutex mutex;
  std::vector<std::string> items;
  std::vector<std::string> senders;
  FakeService service;
};

// Makes an opaque bitmap of one colour, four bytes a pixel in RGBA order: side 16 gives 16 * 16 *
// 4 = 1024 bytes. Because every pixel is alike, scaling keeps the colour, and a test can judge a
// scaled icon by its first pixel. `red` tells one icon from another.
IconBitmap square(int side, std::uint8_t red) {
  IconBitmap icon{side, side, {}};
  for (int i = 0; i < side * side; ++i) icon.rgba.insert(icon.rgba.end(), {red, 0x20, 0x30, 0xFF});
  return icon;
}

// Collects what the tray callbacks deliver. The callbacks hold a reference to it, so a test
// declares it before the icon and it is destroyed after the icon.
struct Recorded {
  std::vector<std::string> menu;
  std::vector<TrayIconEvent> events;
};

// The common spec: a valid icon and three menu entries with the separator at index 1, positions
// that the menu checks rely on. `recorded` must outlive every icon made from the result.
TrayIconSpec quillmar_spec(Recorded& recorded) {
  TrayIconSpec details;
  details.id = "main";
  details.icon = square(16, 0x10);
  details.tooltip = "Quillmar is watching your servers";
  details.menu = {TrayMenuEntry::item("tray-open", "Open Quillmar"), TrayMenuEntry::make_separator(),
                  TrayMenuEntry::item("tray-quit", "Quit Quillmar")};
  // Keeps the left click apart from the menu: the item then reports ItemIsMenu as false, and
  // Activate arrives as an icon event.
  details.menu_on_left_click = false;
  details.on_menu = [&recorded](const std::string& id) { recorded.menu.push_back(id); };
  details.on_icon_event = [&recorded](const TrayIconEvent& event) { recorded.events.push_back(event); };
  return details;
}

// The menu's layout as (id, label, type) of the root's children.
struct MenuEntryRead {
  // The number the served menu gave the entry. It is needed to address a click, as the string id
  // from the spec does not appear in this struct.
  gint32 id;
  std::string label;
  // Stays empty when the entry carries no "type" property; a separator has "separator" here.
  std::string type;
};

// Asks for the layout below the root (parent 0) at all depths (-1) with an empty list of property
// names, which in dbusmenu means all properties. Only the root's direct children are returned. No
// reply gives an empty vector, so a caller can poll until the menu is there.
std::vector<MenuEntryRead> read_menu(const std::string& owner, const std::string& path) {
  std::vector<MenuEntryRead> entries;
  GVariant* reply = services_test::call(owner.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (reply == nullptr) return entries;
  guint32 revision = 0;
  GVariant* layout = nullptr;
  // The reply is a revision, not used here, and the root node as (id, properties, children); the
  // children are therefore at index 2.
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // The children are an array of variants, so each must be unboxed before its own (id,
    // properties, children) can be read.
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntryRead entry{};
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &entry.id);
    properties = g_variant_get_child_value(child, 1);
    const gchar* text = nullptr;
    // A missing property leaves the field empty, as with the label of a separator. The text is
    // borrowed from `properties` and must be copied before the unref below.
    if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

TEST(ServicesTray, RegistersWithTheWatcherAndServesItsHost) {
  FakeWatcher watcher(true);
  ASSERT_TRUE(watcher.service.ready());
  std::vector<std::string> names;
  watcher.service.on_signal("org.kde.StatusNotifierItem", "NewToolTip",
                            [&names](const std::string&, GVariant*) { names.push_back("NewToolTip"); });
  watcher.service.on_signal("org.kde.StatusNotifierItem", "NewIcon",
                            [&names](const std::string&, GVariant*) { names.push_back("NewIcon"); });
  // The new status travels in the signal itself, so it is recorded with the name: hiding the icon
  // gives "NewStatus Passive".
  watcher.service.on_signal("org.kde.StatusNotifierItem", "NewStatus", [&names](const std::string&, GVariant* p) {
    const gchar* status = nullptr;
    g_variant_get(p, "(&s)", &status);
    names.push_back(std::string("NewStatus ") + status);
  });

  Recorded recorded;
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, false});
  auto icon = factory.create(quillmar_spec(recorded));
  ASSERT_TRUE(icon) << message(icon.error());

  // The item registers under its own name, from this process's connection.
  ASSERT_EQ(watcher.registered().size(), 1u);
  const std::string item = watcher.registered().front();
  // rfind with position 0 can match only at the start, so this tests for a prefix. What follows
  // the dash is left open.
  EXPECT_EQ(item.rfind("org.kde.StatusNotifierItem-", 0), 0u) << item;
  const char* item_path = "/StatusNotifierItem";
  const char* iface = "org.kde.StatusNotifierItem";

  // What a host reads back.
  GVariant* id = get_property(item.c_str(), item_path, iface, "Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "main");
  g_variant_unref(id);

  GVariant* is_menu = get_property(item.c_str(), item_path, iface, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);

  GVariant* tooltip = get_property(item.c_str(), item_path, iface, "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const gchar* tip_title = nullptr;
  // A ToolTip is (icon name, icon pixmaps, title, text), so index 2 is the title. The string
  // belongs to `tooltip` and is compared before that is released.
  g_variant_get_child(tooltip, 2, "&s", &tip_title);
  EXPECT_STREQ(tip_title, "Quillmar is watching your servers");
  g_variant_unref(tooltip);

  // The icon at every size a panel asks for, each scaled from the item's
  // bitmap: side -> ARGB bytes.
  auto read_pixmaps = [&] {
    // The map sorts by side, which lets the sides be compared with the ascending list of offered
    // sizes.
    std::map<int, std::vector<std::uint8_t>> sizes;
    GVariant* pixmap = get_property(item.c_str(), item_path, iface, "IconPixmap");
    // An ASSERT cannot be used in a lambda that returns a value, so the failure is noted here and
    // the next line leaves with an empty map.
    EXPECT_NE(pixmap, nullptr);
    if (pixmap == nullptr) return sizes;
    for (gsize i = 0; i < g_variant_n_children(pixmap); ++i) {
      int width = 0;
      int height = 0;
      GVariant* data = nullptr;
      g_variant_get_child(pixmap, i, "(ii@ay)", &width, &height, &data);
      gsize size = 0;
      const auto* raw = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
      EXPECT_EQ(width, height);
      // Four bytes a pixel without row padding: side 22 must give 22 * 22 * 4 = 1936 bytes.
      EXPECT_EQ(size, static_cast<gsize>(width) * static_cast<gsize>(height) * 4u) << width;
      // `raw` points into `data`, so the bytes are copied before `data` is released.
      sizes[width].assign(raw, raw + size);
      g_variant_unref(data);
    }
    g_variant_unref(pixmap);
    return sizes;
  };
  const std::vector<int> offered{16, 22, 24, 32, 48, 64};
  auto sizes = read_pixmaps();
  std::vector<int> sides;
  for (const auto& [side, bytes] : sizes) sides.push_back(side);
  EXPECT_EQ(sides, offered);
  for (const auto& [side, bytes] : sizes) {
    // ARGB in network byte order; the colour survives the scaling.
    ASSERT_GE(bytes.size(), 4u);
    // The spec's RGBA pixel 10 20 30 FF must come out as FF 10 20 30, with alpha moved to the
    // front.
    EXPECT_EQ(bytes[0], 0xFF) << side;
    EXPECT_EQ(bytes[1], 0x10) << side;
    EXPECT_EQ(bytes[2], 0x20) << side;
    EXPECT_EQ(bytes[3], 0x30) << side;
  }

  // The menu, over dbusmenu at the path the item names.
  GVariant* menu_path = get_property(item.c_str(), item_path, iface, "Menu");
  ASSERT_NE(menu_path, nullptr);
  const std::string path = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  std::vector<MenuEntryRead> menu;
  // Reads the menu again until it has exactly three entries, which also makes the fixed indexes
  // below valid.
  ASSERT_TRUE(run_until([&] {
    menu = read_menu(item, path);
    return menu.size() == 3;
  }));
  EXPECT_EQ(menu[0].label, "Open Quillmar");
  EXPECT_EQ(menu[1].type, "separator");
  EXPECT_EQ(menu[2].label, "Quit Quillmar");

  // A left click (Activate) reaches the icon handler as a left-button release.
  ASSERT_NE(services_test::call(item.c_str(), item_path, iface, "Activate", g_variant_new("(ii)", 10, 10)), nullptr);
  // The event may arrive after the method's reply, so it is waited for rather than checked at
  // once.
  ASSERT_TRUE(run_until([&] { return !recorded.events.empty(); }));
  EXPECT_EQ(recorded.events[0].kind, TrayEventKind::Click);
  EXPECT_EQ(recorded.events[0].button, MouseButton::Left);
  EXPECT_EQ(recorded.events[0].state, ButtonState::Up);
  EXPECT_TRUE(recorded.menu.empty());

  // A click on "Quit Quillmar" reaches the menu handler with its id.
  GVariant* clicked = services_test::call(item.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
                                          g_variant_new("(isvu)", menu[2].id, "clicked", g_variant_new_int32(0), 0u));
  // The call carried the entry's number from the layout, the event name, an unused data value and
  // a timestamp of 0. The item has to map that number back to the string id of the spec.
  ASSERT_NE(clicked, nullptr);
  g_variant_unref(clicked);
  ASSERT_TRUE(run_until([&] { return !recorded.menu.empty(); }));
  EXPECT_EQ(recorded.menu, std::vector<std::string>{"tray-quit"});

  // Changes are announced to the host.
  ASSERT_TRUE((*icon)->set_tooltip("2 players on Omaha"));
  // A different side and red value, so that the pixmaps read afterwards can only match if they
  // were made from the new bitmap.
  ASSERT_TRUE((*icon)->set_icon(square(32, 0x40)));
  ASSERT_TRUE((*icon)->set_visible(false));
  ASSERT_TRUE(run_until([&] { return names.size() >= 3; })) << testing::PrintToString(names);
  // The whole list is compared, so the announcements must come in the order of the three calls,
  // with no repeats among them.
  EXPECT_EQ(names, (std::vector<std::string>{"NewToolTip", "NewIcon", "NewStatus Passive"}));
  sizes = read_pixmaps();
  EXPECT_EQ(sizes.size(), offered.size());
  for (const auto& [side, bytes] : sizes) {
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[1], 0x40) << side;
  }
  GVariant* status = get_property(item.c_str(), item_path, iface, "Status");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Passive");
  g_variant_unref(status);
}

TEST(ServicesTray, RegistersAgainWhenTheWatcherRestarts) {
  Recorded recorded;
  // Declared outside the block so that the icon outlives both the first watcher and the factory
  // that made it.
  std::unique_ptr<TrayIcon> icon;
  {
    FakeWatcher first(true);
    ASSERT_TRUE(first.service.ready());
    DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, false});
    auto made = factory.create(quillmar_spec(recorded));
    ASSERT_TRUE(made) << message(made.error());
    icon = std::move(*made);
    // The condition is never true, so this simply lets 50 ms pass, time in which a second,
    // unwanted registration would show up in the count.
    run_until([] { return false; }, 50);
    EXPECT_EQ(first.registered().size(), 1u);
  }
  FakeWatcher second(true);
  ASSERT_TRUE(second.service.ready());
  ASSERT_TRUE(run_until([&] { return !second.registered().empty(); }));
  EXPECT_EQ(second.registered().front().rfind("org.kde.StatusNotifierItem-", 0), 0u);
  run_until([] { return false; }, 50);
  EXPECT_EQ(second.registered().size(), 1u);
}

// A panel that restarts may own the watcher's name a moment before its
// object exists, and then refuses the item; the item tries again.
TEST(ServicesTray, RegistersWithAWatcherWhoseObjectComesAfterItsName) {
  Recorded recorded;
  std::unique_ptr<TrayIcon> icon;
  {
    // Creation needs a working watcher, so the item first registers with this one; the retry is
    // tested on its successor.
    FakeWatcher first(true);
    ASSERT_TRUE(first.service.ready());
    DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, false});
    auto made = factory.create(quillmar_spec(recorded));
    ASSERT_TRUE(made) << message(made.error());
    icon = std::move(*made);
    ASSERT_EQ(first.registered().size(), 1u);
  }
  FakeWatcher starting(true, false);
  ASSERT_TRUE(starting.service.ready());
  // Waits for an attempt made while there is no object. Without this the item might register for
  // the first time after the export, and no retry would be tested.
  ASSERT_TRUE(run_until([&] { return starting.service.calls_seen("RegisterStatusNotifierItem") > 0; }, 10000));
  EXPECT_TRUE(starting.registered().empty());
  // The name's owner does not change here, so no ownership change tells the item that the object
  // has come; it must try again by itself.
  starting.service.export_object();
  ASSERT_TRUE(run_until([&] { return !starting.registered().empty(); }, 15000));
  EXPECT_EQ(starting.registered().front().rfind("org.kde.StatusNotifierItem-", 0), 0u);
}

TEST(ServicesTray, WithoutAWatcherCreationFailsWithTheText) {
  Recorded recorded;
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, true});
  auto icon = factory.create(quillmar_spec(recorded));
  ASSERT_FALSE(icon);
  EXPECT_EQ(message(icon.error()), "no notification area is available on this desktop");
}

// At sign-in the panel may come up after the program: the wait answers as
// soon as a watcher with a host is there, and gives up at its bound.
TEST(ServicesTray, AWaitForANotificationAreaSeesOneThatComesLate) {
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, true});
  std::optional<bool> answer;
  factory.when_available(std::chrono::seconds(30), [&answer](bool there) { answer = there; });
  EXPECT_FALSE(answer.has_value());  // nothing there yet

  FakeWatcher watcher(true);
  ASSERT_TRUE(watcher.service.ready());
  // The limit of 15 s is shorter than the 30 s given to when_available, so an answer within it
  // comes from the watcher's arrival and not from the wait running out.
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }, 15000));
  EXPECT_TRUE(*answer);
  Recorded recorded;
  EXPECT_TRUE(factory.create(quillmar_spec(recorded)));

  // One already there answers at once.
  std::optional<bool> again;
  factory.when_available(std::chrono::seconds(30), [&again](bool there) { again = there; });
  // Checked without running the loop: the callback must have been called before when_available
  // returned.
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again);
}

TEST(ServicesTray, AWaitForANotificationAreaThatNeverComesEndsAtItsBound) {
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, true});
  std::optional<bool> answer;
  factory.when_available(std::chrono::milliseconds(600), [&answer](bool there) { answer = there; });
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }, 15000));
  EXPECT_FALSE(*answer);

  // A watcher without a host is no notification area either.
  FakeWatcher watcher(false);
  ASSERT_TRUE(watcher.service.ready());
  std::optional<bool> hostless;
  factory.when_available(std::chrono::milliseconds(600), [&hostless](bool there) { hostless = there; });
  ASSERT_TRUE(run_until([&] { return hostless.has_value(); }, 15000));
  EXPECT_FALSE(*hostless);
}

TEST(ServicesTray, AWatcherWithNoHostIsNoNotificationArea) {
  FakeWatcher watcher(false);
  ASSERT_TRUE(watcher.service.ready());
  Recorded recorded;
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, true});
  auto icon = factory.create(quillmar_spec(recorded));
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), TrayError::NoNotificationArea);
  // The refusal has to come before any registration, or the watcher would be left with an item
  // that has no icon behind it.
  EXPECT_TRUE(watcher.registered().empty());
}

TEST(ServicesTray, RejectsABadBitmapOrMenu) {
  FakeWatcher watcher(true);
  Recorded recorded;
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, false});
  auto details = quillmar_spec(recorded);
  // Leaves 1023 bytes where a 16 by 16 icon needs 1024.
  details.icon.rgba.pop_back();
  auto bad_icon = factory.create(details);
  ASSERT_FALSE(bad_icon);
  EXPECT_EQ(bad_icon.error(), TrayError::InvalidIcon);

  // Starts from a fresh spec so that the icon is valid again and only the menu can be refused.
  details = quillmar_spec(recorded);
  // "tray-open" is already in the menu; a repeated id would make a click ambiguous for on_menu.
  details.menu.push_back(TrayMenuEntry::item("tray-open", "Again"));
  auto bad_menu = factory.create(details);
  ASSERT_FALSE(bad_menu);
  EXPECT_EQ(bad_menu.error(), TrayError::InvalidMenu);
  EXPECT_TRUE(watcher.registered().empty());
}

// An XEmbed system tray: a window that owns the screen's tray selection.
class FakeXembedTray {
 public:
  FakeXembedTray() {
    GdkScreen* screen = gdk_screen_get_default();
    // Each X screen has its own tray selection; screen 0 gives "_NET_SYSTEM_TRAY_S0".
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    selection_ = gdk_atom_intern(name.c_str(), FALSE);
    owner_ = gtk_invisible_new();
    // A selection is owned by a window, so the widget must be realized before it can claim one.
    gtk_widget_realize(owner_);
    owned_ = gtk_selection_owner_set(owner_, selection_, GDK_CURRENT_TIME);
  }
  ~FakeXembedTray() {
    // Gives the selection up while the owner still exists, so that later tests do not find a tray.
    gtk_selection_owner_set(nullptr, selection_, GDK_CURRENT_TIME);
    gtk_widget_destroy(owner_);
  }
  bool owned() const { return owned_; }

 private:
  GdkAtom selection_;
  GtkWidget* owner_;
  bool owned_ = false;
};

// The menu that a status icon pops up: the GtkMenu among the toplevels.
GtkWidget* tray_menu() {
  // GTK puts a menu in a popup window of its own, so the menu is looked for as the child of each
  // toplevel. The result is null when there is none, and the last one found when there are
  // several.
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* each = toplevels; each != nullptr; each = each->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(each->data));
    if (child != nullptr && GTK_IS_MENU(child)) found = child;
  }
  // Frees the list only; the widgets in it are not owned by the caller.
  g_list_free(toplevels);
  return found;
}

TEST(ServicesTray, FallsBackToAnXembedTrayWithoutAWatcher) {
  FakeXembedTray tray;
  ASSERT_TRUE(tray.owned());
  Recorded recorded;
  DesktopTrayFactory factory(DesktopTrayOptions{answer_bound_ms, true});
  auto icon = factory.create(quillmar_spec(recorded));
  ASSERT_TRUE(icon) << message(icon.error());
  GtkStatusIcon* native = native_status_icon(**icon);
  ASSERT_NE(native, nullptr);

  // GtkStatusIcon is deprecated in GTK 3, and these macros silence the warnings for the calls
  // between them.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gchar* tooltip = gtk_status_icon_get_tooltip_text(native);
  EXPECT_STREQ(tooltip, "Quillmar is watching your servers");
  g_free(tooltip);

  // "activate" is the left click, "popup-menu" the right one.
  g_signal_emit_by_name(native, "activate");
  // Button 3 is the right one. Emission runs the handlers before it returns, so both events can be
  // counted without waiting.
  g_signal_emit_by_name(native, "popup-menu", 3u, static_cast<guint>(GDK_CURRENT_TIME));
  G_GNUC_END_IGNORE_DEPRECATIONS
  ASSERT_EQ(recorded.events.size(), 2u);
  EXPECT_EQ(recorded.events[0].button, MouseButton::Left);
  EXPECT_EQ(recorded.events[1].button, MouseButton::Right);

  GtkWidget* menu = tray_menu();
  ASSERT_NE(menu, nullptr);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  ASSERT_EQ(g_list_length(items), 3u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(g_list_nth_data(items, 1)));
  auto* quit = GTK_MENU_ITEM(g_list_nth_data(items, 2));
  EXPECT_STREQ(gtk_menu_item_get_label(quit), "Quit Quillmar");
  // Activating the entry stands for the user's click and must lead to on_menu with the entry's id.
  gtk_menu_item_activate(quit);
  g_list_free(items);
  EXPECT_EQ(recorded.menu, std::vector<std::string>{"tray-quit"});
  gtk_menu_popdown(GTK_MENU(menu));
}

}  // namespace
}  // namespace shell::services
