// A desktop portal with only its file chooser, on the session bus, for the
// end-to-end runs: GTK (with GTK_USE_PORTAL=1) asks it for every folder
// dialog, and it answers the dialogs in turn with the answers given on the
// command line: a folder's path, or "none" for a dialog the player closed.
// It prints "ready" once it owns its name, then each dialog's title as a
// line "dialog <title>", and exits when its answers are spent and the last
// is delivered, or after a bound.
//
// Usage: fake-portal ANSWER...
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

constexpr unsigned bound_seconds = 600;

struct Portal {
  std::vector<std::string> answers;
  std::size_t next = 0;
  GMainLoop* loop = nullptr;
};

// The request object's path GTK listens on: the caller's unique name without
// ":" and with "." as "_", and the handle token it chose.
std::string request_path(const char* sender, GVariant* options) {
  std::string name = sender[0] == ':' ? sender + 1 : sender;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  const char* token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  return std::string("/org/freedesktop/portal/desktop/request/") + name + "/" + token;
}

void on_call(GDBusConnection* connection, const char* sender, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  if (std::string(method) != "OpenFile") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  const char* parent = nullptr;
  const char* title = nullptr;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
  std::printf("dialog %s\n", title);
  std::fflush(stdout);
  const std::string path = request_path(sender, options);
  g_variant_unref(options);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));

  const std::string answer = portal->next < portal->answers.size() ? portal->answers[portal->next++] : "none";
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  guint32 response = 1;  // closed by the player
  g_autofree char* uri = nullptr;
  if (answer != "none") {
    response = 0;
    uri = g_filename_to_uri(answer.c_str(), nullptr, nullptr);
  }
  // "uris" goes with every answer, empty for a closed dialog, as the desktop's
  // portal sends it: GTK 3 reads it without checking that it came, so an
  // answer without it makes the program read an uninitialised pointer.
  const char* uris[] = {uri, nullptr};
  g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
  g_dbus_connection_emit_signal(connection, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", response, &results), nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  if (portal->next == portal->answers.size()) {
    // Let the last signal go out before leaving.
    g_timeout_add_seconds(
        2,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        portal->loop);
  }
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError** error,
                 gpointer) {
  if (std::string(property) == "version") return g_variant_new_uint32(3);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Portal portal;
  for (int i = 1; i < argc; ++i) portal.answers.emplace_back(argv[i]);
  portal.loop = g_main_loop_new(nullptr, FALSE);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake-portal: no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, &portal,
                                        nullptr, &error) == 0) {
    std::fprintf(stderr, "fake-portal: %s\n", error->message);
    return 1;
  }
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
      portal.loop, nullptr);
  g_timeout_add_seconds(
      bound_seconds,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      portal.loop);
  g_main_loop_run(portal.loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
