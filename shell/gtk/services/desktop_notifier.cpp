#include "shell/gtk/services/desktop_notifier.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace shell::services {

namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// Notifications whose handlers are kept; older ones are forgotten. A closed
// notification is not forgotten at once: desktops keep notifications in a
// message list where they can still be clicked.
constexpr std::size_t max_pending = 64;

NotifyError classify(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)) {
    return NotifyError::TimedOut;
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)) {
    return NotifyError::NoServer;
  }
  return NotifyError::Refused;
}

}  // namespace

// The handlers of shown notifications, shared with the signal callbacks.
struct DesktopNotifier::Pending {
  // A shown notification: the unique bus name of the server that showed it
  // (the only sender whose clicks count) and its handler.
  struct Shown {
    std::string owner;
    ActivationHandler handler;
  };
  std::mutex mutex;
  std::map<guint32, Shown> handlers;
  std::deque<guint32> order;

  void add(guint32 id, std::string owner, ActivationHandler handler) {
    std::lock_guard lock(mutex);
    if (handlers.emplace(id, Shown{std::move(owner), std::move(handler)}).second) order.push_back(id);
    while (order.size() > max_pending) {
      handlers.erase(order.front());
      order.pop_front();
    }
  }

  // The handler of `id` when `sender` is the server that showed it.
  ActivationHandler take(guint32 id, const std::string& sender) {
    std::lock_guard lock(mutex);
    auto found = handlers.find(id);
    if (found == handlers.end() || found->second.owner != sender) return {};
    ActivationHandler handler = std::move(found->second.handler);
    handlers.erase(found);
    std::erase(order, id);
    return handler;
  }

  static void on_action(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto& self = **static_cast<std::shared_ptr<Pending>*>(data);
    auto signal = read_action_signal(parameters);
    if (!signal) return;
    // Any connection can send a signal of this name straight to us; only
    // the server that showed the notification is believed.
    ActivationHandler handler = self.take(signal->id, sender ? sender : "");
    if (handler) handler(signal->argument);
  }

  static void release(gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); }
};

DesktopNotifier::DesktopNotifier(DesktopNotifierOptions options)
    : options_(std::move(options)), pending_(std::make_shared<Pending>()) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  action_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, service_name, service_interface, "ActionInvoked", service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &Pending::on_action, new std::shared_ptr<Pending>(pending_), &Pending::release);
}

DesktopNotifier::~DesktopNotifier() {
  if (bus_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
  g_object_unref(bus_);
}

records::Result<void, NotifyError> DesktopNotifier::show(const Notification& notification,
                                                         ActivationHandler on_activated) {
  if (bus_ == nullptr) return records::Err{NotifyError::NoSessionBus};

  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) caps =
      g_dbus_connection_call_sync(bus_, service_name, service_path, service_interface, "GetCapabilities", nullptr,
                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, &error);
  if (caps == nullptr) return records::Err{classify(error)};
  bool markup = false;
  bool actions = false;
  {
    g_autoptr(GVariantIter) iter = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(caps, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &cap)) {
      const std::string name = cap;
      markup = markup || name == "body-markup";
      actions = actions || name == "actions";
    }
  }

  // Host names and details come from game servers: never read as markup.
  // Texts that are not valid UTF-8 get replacement characters.
  g_autofree gchar* title = g_utf8_make_valid(notification.title.c_str(), -1);
  g_autofree gchar* plain_body = g_utf8_make_valid(notification.body.c_str(), -1);
  g_autofree gchar* body = markup ? g_markup_escape_text(plain_body, -1) : g_strdup(plain_body);

  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  if (actions) {
    g_variant_builder_add(&action_list, "s", "default");
    g_variant_builder_add(&action_list, "s", "");
    if (notification.join_action) {
      g_variant_builder_add(&action_list, "s", "join");
      g_variant_builder_add(&action_list, "s", "Join");
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options_.desktop_entry.c_str()));
  if (notification.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(options_.sound_name.c_str()));
  } else {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }

  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", options_.app_name.c_str(), 0u, "", title, body, &action_list, &hints, -1);
  // Sent as a message, so that the reply names the server's unique name.
  g_autoptr(GDBusMessage) call =
      g_dbus_message_new_method_call(service_name, service_path, service_interface, "Notify");
  g_dbus_message_set_body(call, parameters);
  g_autoptr(GDBusMessage) answer = g_dbus_connection_send_message_with_reply_sync(
      bus_, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, options_.timeout_ms, nullptr, nullptr, &error);
  if (answer == nullptr) return records::Err{classify(error)};
  if (g_dbus_message_to_gerror(answer, &error)) return records::Err{classify(error)};
  GVariant* reply = g_dbus_message_get_body(answer);
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
    return records::Err{NotifyError::Refused};
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  const gchar* owner = g_dbus_message_get_sender(answer);
  if (on_activated && actions && owner != nullptr) pending_->add(id, owner, std::move(on_activated));
  return {};
}

}  // namespace shell::services
