/*
 * Shows a tray icon and its menu through GtkStatusIcon and turns GTK's signals into the handlers
 * given in the TrayIconSpec. The create function builds the object and starts it, and hands it out
 * only if the start succeeded, so the setters can rely on the icon being there. Clicks arrive in
 * static callbacks that get the object back from the signal's data pointer. A separate probe asks
 * the X server whether a tray manager is present.
 */
#include "shell/gtk/services/status_icon_tray.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>
#include <utility>
#include <vector>

// GtkStatusIcon is deprecated in favour of StatusNotifierItem, which is
// tried first; it remains the only way into an XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace shell::services {
namespace {

constexpr const char* item_id_key = "quillmar-menu-item-id";

// Needs width * height * 4 bytes of RGBA: a 32x32 icon has rows of 128 bytes and 4096 bytes in
// all. g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the
// bitmap may go away afterwards. The caller owns the result.
GdkPixbuf* to_pixbuf(const IconBitmap& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

class StatusIconTray final : public TrayIcon {
 public:
  explicit StatusIconTray(TrayIconSpec details) : details_(std::move(details)) {}

  // Either pointer is still null when start() refused the spec. The handlers are disconnected
  // first, since the icon's signals carry a raw pointer to this object. Destroying the menu also
  // destroys its items; the unref then drops the reference taken in start().
  ~StatusIconTray() override {
    if (icon_ != nullptr) {
      g_signal_handlers_disconnect_by_data(icon_, this);
      gtk_status_icon_set_visible(icon_, FALSE);
      g_object_unref(icon_);
    }
    if (menu_ != nullptr) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
  }

  records::Result<void, TrayError> start() {
    // Both checks come before any GTK object is made, so a refused spec leaves nothing to undo.
    if (!is_valid(details_.icon)) return records::Err{TrayError::InvalidIcon};
    if (!is_valid(details_.menu)) return records::Err{TrayError::InvalidMenu};
    menu_ = gtk_menu_new();
    // A new widget has only a floating reference; sinking it makes this object an owner of the
    // menu, which has no parent to hold it.
    g_object_ref_sink(menu_);
    for (const auto& entry : details_.menu) {
      GtkWidget* item = nullptr;
      if (entry.separator) {
        item = gtk_separator_menu_item_new();
      } else {
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        // The item keeps its own copy of the id, freed along with the item, and on_item reads it
        // back. Separators get neither an id nor a handler.
        g_object_set_data_full(G_OBJECT(item), item_id_key, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&StatusIconTray::on_item), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
      gtk_widget_show(item);
    }
    GdkPixbuf* pixbuf = to_pixbuf(details_.icon);
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    // The icon holds its own reference to the pixbuf, so ours is dropped here.
    g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(icon_, details_.tooltip.c_str());
    gtk_status_icon_set_title(icon_, details_.tooltip.c_str());
    g_signal_connect(icon_, "activate", G_CALLBACK(&StatusIconTray::on_activate), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup), this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return {};
  }

  GtkStatusIcon* native() const { return icon_; }

  records::Result<void, TrayError> set_visible(bool visible) override {
    gtk_status_icon_set_visible(icon_, visible);
    return {};
  }

  records::Result<void, TrayError> set_tooltip(const std::string& text) override {
    details_.tooltip = text;
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    gtk_status_icon_set_title(icon_, text.c_str());
    return {};
  }

  records::Result<void, TrayError> set_icon(const IconBitmap& icon) override {
    if (!is_valid(icon)) return records::Err{TrayError::InvalidIcon};
    GdkPixbuf* pixbuf = to_pixbuf(icon);
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    g_object_unref(pixbuf);
    return {};
  }

 private:
  void popup(guint button, guint32 time) {
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button, time);
  }

  // With menu_on_left_click set, a left click opens the menu and no click event is reported. The
  // "activate" signal brings no button or time, so button 1 and the current event's time are
  // passed on.
  static void on_activate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    if (self->details_.menu_on_left_click) {
      self->popup(1, gtk_get_current_event_time());
      return;
    }
    // The handler is copied to the stack, so it stays alive while it runs even if it destroys this
    // tray icon.
    auto handler = self->details_.on_icon_event;
    if (handler) handler({TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  }

  static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    // Unlike a left click that opens the menu, a right click does both: it opens the menu and then
    // reports the click.
    self->popup(button, time);
    auto handler = self->details_.on_icon_event;
    if (handler) handler({TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    auto handler = self->details_.on_menu;
    if (id != nullptr && handler) handler(std::string(id));
  }

  TrayIconSpec details_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace

bool x11_tray_available() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  // Each X screen has its own tray selection: screen 0 gives "_NET_SYSTEM_TRAY_S0". A running tray
  // manager owns it, so None as the owner means there is no tray.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom atom = XInternAtom(xdisplay, selection.c_str(), False);
  return XGetSelectionOwner(xdisplay, atom) != None;
}

records::Result<std::unique_ptr<TrayIcon>, TrayError> create_status_icon_tray(TrayIconSpec details) {
  auto icon = std::make_unique<StatusIconTray>(std::move(details));
  // On failure the half-started object is destroyed on return.
  if (auto started = icon->start(); !started) return records::Err{started.error()};
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

GtkStatusIcon* native_status_icon(TrayIcon& icon) {
  // The class is local to this file, so the cast has to be done here.
  auto* tray = dynamic_cast<StatusIconTray*>(&icon);
  return tray != nullptr ? tray->native() : nullptr;
}

}  // namespace shell::services

G_GNUC_END_IGNORE_DEPRECATIONS
