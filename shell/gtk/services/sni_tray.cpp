/*
 * Shows a tray icon over D-Bus by exporting a StatusNotifierItem object and a dbusmenu menu, then
 * registering the bus name with the desktop's watcher. create_sni_tray builds the icon and runs
 * its blocking start; after that GLib callbacks drive it: the host reads properties and calls
 * methods, menu items report activation, and a name watch registers the item again when a
 * different watcher appears. Setters store the new state before they emit a signal, so a host that
 * reads back gets the new value. The watch, retry and registration callbacks reach the icon
 * through a shared Link that the destructor clears.
 */
#include "shell/gtk/services/sni_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace shell::services {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/StatusNotifierItem/Menu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";
constexpr const char* item_id_key = "quillmar-menu-item-id";

// The sizes offered to the host, which picks the one its panel needs; each
// is scaled from the item's bitmap (the bitmap's own size is offered as it is).
constexpr std::array<int, 6> icon_sizes{16, 22, 24, 32, 48, 64};

// A watcher that has just started may own its name before its object
// exists, and then refuses the registration: it is tried again after 100 ms,
// the wait doubling up to 3.2 s, at most 8 times for each watcher that
// appears.
constexpr guint first_retry_ms = 100;
constexpr guint longest_retry_ms = 3200;
constexpr int attempts_per_watcher = 8;

constexpr const char* item_xml = R"(<node>
  <interface name='org.kde.StatusNotifierItem'>
    <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewAttentionIcon'/>
    <signal name='NewOverlayIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'><arg name='status' type='s'/></signal>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconThemePath' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='OverlayIconName' type='s' access='read'/>
    <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionMovieName' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
  </interface>
</node>)";

// The bitmap scaled so that its longer side is `side` pixels.
IconBitmap scaled(const IconBitmap& icon, int side) {
  // Integer arithmetic keeps the proportions, and the shorter side is held at one pixel or more:
  // 64x32 at side 16 gives 16x8, while 100x1 gives 16x1 rather than a height of 0.
  const int longer = std::max(icon.width, icon.height);
  const int width = std::max(1, icon.width * side / longer);
  const int height = std::max(1, icon.height * side / longer);
  // The pixbuf borrows the icon's bytes without copying or freeing them, so `icon` has to outlive
  // `source`.
  g_autoptr(GdkPixbuf) source = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                         icon.height, icon.width * 4, nullptr, nullptr);
  g_autoptr(GdkPixbuf) sized = source ? gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR) : nullptr;
  IconBitmap out{width, height, {}};
  if (sized == nullptr || gdk_pixbuf_get_n_channels(sized) != 4) return IconBitmap{};
  const int stride = gdk_pixbuf_get_rowstride(sized);
  const guchar* pixels = gdk_pixbuf_read_pixels(sized);
  out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int row = 0; row < height; ++row) {
    // Rows are copied one at a time because a pixbuf may pad them, making its stride larger than
    // width * 4.
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(row) * width * 4,
                pixels + static_cast<std::size_t>(row) * stride, static_cast<std::size_t>(width) * 4);
  }
  return out;
}

void add_pixmap(GVariantBuilder& builder, const IconBitmap& icon) {
  auto bytes = rgba_to_network_argb(icon);
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  g_variant_builder_add(&builder, "(ii@ay)", icon.width, icon.height, data);
}

// The icon at each offered size, smallest first; an empty list for none.
GVariant* pixmaps(const IconBitmap* icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (icon != nullptr) {
    const int own = std::max(icon->width, icon->height);
    std::vector<int> sides(icon_sizes.begin(), icon_sizes.end());
    // A bitmap of 48 pixels fits the list and gives up to six entries; one of 128 adds its own
    // size as a seventh, after 64. Small bitmaps are scaled up as well as down.
    if (std::find(sides.begin(), sides.end(), own) == sides.end()) sides.push_back(own);
    std::sort(sides.begin(), sides.end());
    for (int side : sides) {
      if (side == own) {
        add_pixmap(builder, *icon);
      } else if (IconBitmap sized = scaled(*icon, side); is_valid(sized) && !sized.rgba.empty()) {
        add_pixmap(builder, sized);
      }
    }
  }
  return g_variant_builder_end(&builder);
}

// D-Bus strings must be valid UTF-8; anything else gets replacement characters.
GVariant* text_variant(const std::string& text) {
  // The length is passed so that an embedded NUL is replaced too, instead of cutting the text
  // short. The variant then takes over the buffer.
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  return g_variant_new_take_string(valid);
}

// dbusmenu labels treat "_" as a mnemonic mark; a literal one is doubled.
std::string menu_label(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // For example, "save_all" becomes "save__all", which a menu shows with one underscore.
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

class SniTrayIcon final : public TrayIcon {
 public:
  SniTrayIcon(GDBusConnection* connection, std::string bus_name, TrayIconSpec details)
      : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
        bus_name_(std::move(bus_name)),
        details_(std::move(details)),
        link_(std::make_shared<Link>(Link{this})) {}

  // Each resource that start() makes is tested before its release, because a start that failed
  // halfway also ends here.
  ~SniTrayIcon() override {
    // Cleared first, so that a callback still holding the link, such as a cancelled registration
    // that completes later, finds no icon and returns.
    link_->icon = nullptr;
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (retry_source_ != 0) g_source_remove(retry_source_);
    if (registering_ != nullptr) {
      g_cancellable_cancel(registering_);
      g_object_unref(registering_);
    }
    if (icon_pixmaps_ != nullptr) g_variant_unref(icon_pixmaps_);
    if (registration_id_ != 0) g_dbus_connection_unregister_object(connection_, registration_id_);
    if (root_ != nullptr) {
      // The handlers carry a plain pointer to this icon, and the menu server also refers to the
      // items, so they are disconnected while the children can still be listed.
      for (GList* child = dbusmenu_menuitem_get_children(root_); child != nullptr; child = child->next) {
        g_signal_handlers_disconnect_by_data(child->data, this);
      }
    }
    if (menu_server_ != nullptr) g_object_unref(menu_server_);
    if (root_ != nullptr) g_object_unref(root_);
    // Only a name that was won is given back. No reply is awaited, so destruction does not block
    // on the bus here.
    if (name_owned_) {
      g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                             -1, nullptr, nullptr, nullptr);
    }
    g_object_unref(connection_);
  }

  // The order matters: the menu and the item object are exported before the name is requested, and
  // the name is held before the watcher hears of it, so a host that reacts at once finds the
  // objects in place. Each bus call here can block for up to `timeout_ms`. After an error the
  // half-built icon is left as it is, and its destructor undoes what was done.
  records::Result<void, TrayError> start(int timeout_ms) {
    if (!is_valid(details_.icon)) return records::Err{TrayError::InvalidIcon};
    if (!is_valid(details_.menu)) return records::Err{TrayError::InvalidMenu};
    if (auto built = build_menu(); !built) return built;
    timeout_ms_ = timeout_ms;
    icon_pixmaps_ = g_variant_ref_sink(pixmaps(&details_.icon));

    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(item_xml, &error);
    if (node == nullptr) return records::Err{TrayError::ExportFailed};
    static const GDBusInterfaceVTable vtable = {&SniTrayIcon::on_method, &SniTrayIcon::on_get_property, nullptr, {}};
    registration_id_ =
        g_dbus_connection_register_object(connection_, item_path, node->interfaces[0], &vtable, this, nullptr, &error);
    if (registration_id_ == 0) return records::Err{TrayError::ExportFailed};

    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        timeout_ms, nullptr, &error);
    // A failed call leaves `reply` at 0, so it ends in the same error as a name that somebody else
    // holds.
    guint32 reply = 0;
    if (owned != nullptr) g_variant_get(owned, "(u)", &reply);
    if (reply != 1 /* primary owner */) return records::Err{TrayError::NameNotAcquired};
    name_owned_ = true;

    g_autoptr(GVariant) registered = g_dbus_connection_call_sync(
        connection_, watcher_name, watcher_path, watcher_interface, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    if (registered == nullptr) return records::Err{TrayError::RegistrationRefused};

    // The watcher that took the item; a new one gets it again.
    g_autoptr(GVariant) owner =
        g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", watcher_name),
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
    // on_watcher_appeared compares against this owner, so the first report of the watcher that
    // already accepted the item does not register it again. When the lookup fails the field stays
    // empty, and that report leads to one more registration.
    if (owner != nullptr) {
      const gchar* unique = nullptr;
      g_variant_get(owner, "(&s)", &unique);
      watcher_owner_ = unique;
    }
    watch_id_ = g_bus_watch_name_on_connection(connection_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &SniTrayIcon::on_watcher_appeared, nullptr, hold(), &release);
    return {};
  }

  records::Result<void, TrayError> set_visible(bool visible) override {
    // Setting the state already in force sends nothing. Hiding only reports the status "Passive";
    // the item stays exported and registered, and the host decides how to treat it.
    if (visible == visible_) return {};
    visible_ = visible;
    emit("NewStatus", g_variant_new("(s)", status()));
    return {};
  }

  records::Result<void, TrayError> set_tooltip(const std::string& text) override {
    details_.tooltip = text;
    // The tooltip text is also served as Title, so both signals are needed for a host to refresh
    // both.
    emit("NewTitle", nullptr);
    emit("NewToolTip", nullptr);
    return {};
  }

  records::Result<void, TrayError> set_icon(const IconBitmap& icon) override {
    if (!is_valid(icon)) return records::Err{TrayError::InvalidIcon};
    details_.icon = icon;
    if (icon_pixmaps_ != nullptr) g_variant_unref(icon_pixmaps_);
    // The sizes are scaled here once, so that reading IconPixmap costs no scaling. The variant is
    // sunk because the icon keeps it and hands it out repeatedly.
    icon_pixmaps_ = g_variant_ref_sink(pixmaps(&details_.icon));
    emit("NewIcon", nullptr);
    return {};
  }

 private:
  records::Result<void, TrayError> build_menu() {
    root_ = dbusmenu_menuitem_new();
    if (root_ == nullptr) return records::Err{TrayError::MenuFailed};
    // The tree is one level deep, with the entries in the order of the spec. Separators get
    // neither an id nor a handler, so they do not reach on_menu.
    for (const auto& entry : details_.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (entry.separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        g_autofree gchar* label = g_utf8_make_valid(menu_label(entry.text).c_str(), -1);
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label);
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
        g_object_set_data_full(G_OBJECT(item), item_id_key, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&SniTrayIcon::on_item_activated),
                         this);
      }
      dbusmenu_menuitem_child_append(root_, item);
      g_object_unref(item);
    }
    menu_server_ = dbusmenu_server_new(menu_path);
    if (menu_server_ == nullptr) return records::Err{TrayError::MenuFailed};
    dbusmenu_server_set_root(menu_server_, root_);
    return {};
  }

  const char* status() const { return visible_ ? "Active" : "Passive"; }

  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, item_path, item_interface, signal, parameters, nullptr);
  }

  void deliver(const TrayIconEvent& event) {
    // A copy: the handler may destroy this icon.
    auto handler = details_.on_icon_event;
    if (handler) handler(event);
  }

  // The callbacks of the watch, the registration calls and the retry
  // timer reach the icon through a link that the icon clears when it goes.
  struct Link {
    // Null once the icon is gone, so a callback has to test it before use.
    SniTrayIcon* icon;
  };
  using LinkRef = std::shared_ptr<Link>;
  // Allocates a separate reference for one callback, which must be freed: the watch and the timer
  // do so through release, on_registered by itself, as a plain D-Bus call takes no release
  // function.
  gpointer hold() const { return new LinkRef(link_); }
  static void release(gpointer data) { delete static_cast<LinkRef*>(data); }
  static SniTrayIcon* icon_of(gpointer data) { return (*static_cast<LinkRef*>(data))->icon; }

  // A watcher that restarts (the panel restarting) forgets its items:
  // register again with each new one.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    SniTrayIcon* self = icon_of(data);
    if (self == nullptr || owner == nullptr || self->watcher_owner_ == owner) return;
    self->watcher_owner_ = owner;
    // A retry still waiting belongs to the previous watcher. It is dropped so that the new one
    // gets its full number of tries and two chains of attempts do not run side by side.
    if (self->retry_source_ != 0) {
      g_source_remove(self->retry_source_);
      self->retry_source_ = 0;
    }
    // Starts at 1 because the call that follows is itself the first try; the shift in
    // on_registered relies on a count of at least 1.
    self->attempts_ = 1;
    self->register_with_watcher();
  }

  void register_with_watcher() {
    // An older registration is cancelled, and its completion stops on the cancelled error without
    // planning a retry. A finished call leaves its cancellable here too, and cancelling that
    // changes nothing.
    if (registering_ != nullptr) {
      g_cancellable_cancel(registering_);
      g_object_unref(registering_);
    }
    registering_ = g_cancellable_new();
    // G_DBUS_CALL_FLAGS_NO_AUTO_START keeps a retry from launching a watcher that has gone in the
    // meantime.
    g_dbus_connection_call(connection_, watcher_name, watcher_path, watcher_interface, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           timeout_ms_, registering_, &SniTrayIcon::on_registered, hold());
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<LinkRef> link(static_cast<LinkRef*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    SniTrayIcon* self = (*link)->icon;
    if (self == nullptr || reply != nullptr || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // Refused, most often because the watcher's object does not exist yet.
    if (self->attempts_ >= attempts_per_watcher) return;
    // The waits after failed tries 1 to 7 are 100, 200, 400, 800, 1600, 3200 and 3200 ms; the last
    // would be 6400 without the cap. An eighth failure stops above, until another watcher appears.
    const guint wait = std::min(longest_retry_ms, first_retry_ms << (self->attempts_ - 1));
    self->retry_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, wait, &SniTrayIcon::on_retry, self->hold(), &release);
  }

  static gboolean on_retry(gpointer data) {
    if (SniTrayIcon* self = icon_of(data)) {
      // The source ends when this returns, so its id is forgotten first; the destructor would
      // otherwise try to remove a source that no longer exists.
      self->retry_source_ = 0;
      ++self->attempts_;
      self->register_with_watcher();
    }
    return G_SOURCE_REMOVE;
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint /*timestamp*/, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (id == nullptr) return;
    // The handler is copied, and the id becomes a string of its own for the call, because the
    // handler may destroy the icon and with it the menu item that stores the id.
    auto handler = self->details_.on_menu;
    if (handler) handler(std::string(id));
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    // Copied before the answer, because answering gives up the invocation and the method name may
    // go with it.
    const std::string name = method;
    // Answer first: a handler may destroy the icon.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A call arrives as one finished click, so the state is Up and no Down comes before it. The
    // coordinates are ignored, and Scroll is answered without producing an event.
    if (name == "Activate") {
      self->deliver({TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
    } else if (name == "SecondaryActivate") {
      self->deliver({TrayEventKind::Click, MouseButton::Middle, ButtonState::Up});
    } else if (name == "ContextMenu") {
      self->deliver({TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data) {
    auto* self = static_cast<SniTrayIcon*>(data);
    const std::string name = property;
    const TrayIconSpec& details = self->details_;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return text_variant(details.id);
    if (name == "Title") return text_variant(details.tooltip);
    if (name == "Status") return g_variant_new_string(self->status());
    if (name == "WindowId") return g_variant_new_int32(0);
    // GDBus uses up one reference of a returned value, so the cached variant is handed out with an
    // extra one. The values built afresh for other properties are floating and are simply taken
    // over.
    if (name == "IconPixmap") return g_variant_ref(self->icon_pixmaps_);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(nullptr);
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)@ss)", "", pixmaps(nullptr), text_variant(details.tooltip), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(details.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", property);
    return nullptr;
  }

  GDBusConnection* connection_;
  std::string bus_name_;
  // Unique bus name of the watcher last dealt with; empty while none is known.
  std::string watcher_owner_;
  guint watch_id_ = 0;
  TrayIconSpec details_;
  LinkRef link_;
  // The bound given to start(), kept for the later asynchronous registrations.
  int timeout_ms_ = -1;
  // The registration in flight, the retry waiting, and the tries made with
  // the current watcher.
  GCancellable* registering_ = nullptr;
  guint retry_source_ = 0;
  int attempts_ = 0;
  // IconPixmap, made when the icon is set.
  GVariant* icon_pixmaps_ = nullptr;
  bool visible_ = true;
  bool name_owned_ = false;
  guint registration_id_ = 0;
  DbusmenuMenuitem* root_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
};

}  // namespace

// A watcher alone is not enough: without a registered host nobody draws the items. A missing
// watcher, a timeout and a value of another type all count as no host, and the query itself does
// not start a watcher.
bool sni_host_available(GDBusConnection* connection, int timeout_ms) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(connection, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
  if (reply == nullptr) return false;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
}

records::Result<std::unique_ptr<TrayIcon>, TrayError> create_sni_tray(GDBusConnection* connection,
                                                                      const std::string& bus_name, TrayIconSpec details,
                                                                      int timeout_ms) {
  auto icon = std::make_unique<SniTrayIcon>(connection, bus_name, std::move(details));
  // When start fails, `icon` is destroyed on return, which withdraws what had been exported by
  // then.
  if (auto started = icon->start(timeout_ms); !started) return records::Err{started.error()};
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace shell::services
