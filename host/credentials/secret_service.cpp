#include "host/credentials/secret_service.hpp"

#include <cstdlib>
#include <filesystem>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "records/json/wipe.hpp"

namespace host::credentials {

namespace {

constexpr const char* bus_name = "org.freedesktop.secrets";
constexpr int bus_bound_ms = 2000;

const SecretSchema* rcon_schema() {
  static const SecretSchema schema = {"org.quillmar.launcher.rcon",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SecretSchemaAttributeType(0)}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// One asynchronous call in a main context of its own, cancelled at the bound.
class Call {
 public:
  explicit Call(std::chrono::milliseconds bound)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(
        timer_,
        [](gpointer cancellable) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer_, context_);
  }
  ~Call() {
    if (result_ != nullptr) g_object_unref(result_);
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancellable_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  static void done(GObject*, GAsyncResult* result, gpointer self) {
    static_cast<Call*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
  }
  // Runs the context until the call completes (at the latest just after the
  // bound cancelled it).
  GAsyncResult* wait() {
    while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
    return result_;
  }
  bool timed_out() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  GAsyncResult* result_ = nullptr;
};

StoreError failure(const Call& call, GError* error, std::chrono::milliseconds bound) {
  std::string text;
  if (call.timed_out()) {
    text = "the keyring did not answer within " + std::to_string(bound.count() / 1000) + " seconds";
  } else if (error != nullptr && error->message != nullptr) {
    text = error->message;
  } else {
    text = "the keyring failed";
  }
  if (error != nullptr) g_error_free(error);
  return StoreError{StoreError::Kind::failed, std::move(text)};
}

class SecretServiceStore : public Store {
 public:
  SecretServiceStore(SecretServiceNames names, std::chrono::milliseconds bound)
      : names_(std::move(names)), bound_(bound) {}

  records::Result<void, StoreError> set(std::string_view user, const Secret& secret) override {
    const std::string who(user);
    const std::string label = names_.label_prefix + who;
    // libsecret copies the password into its own secure memory during the
    // call; the terminated copy made for it is wiped at once.
    std::string password(secret.view());
    Call call(bound_);
    secret_password_store(rcon_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                          call.cancellable(), &Call::done, &call, "service", names_.service.c_str(), "user",
                          who.c_str(), nullptr);
    records::json::secure_wipe(password);
    GError* error = nullptr;
    if (!secret_password_store_finish(call.wait(), &error)) return records::Err{failure(call, error, bound_)};
    return {};
  }

  records::Result<Secret, StoreError> get(std::string_view user) override {
    const std::string who(user);
    Call call(bound_);
    secret_password_lookup(rcon_schema(), call.cancellable(), &Call::done, &call, "service", names_.service.c_str(),
                           "user", who.c_str(), nullptr);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_finish(call.wait(), &error);
    if (error != nullptr || call.timed_out()) {
      if (found != nullptr) secret_password_free(found);
      return records::Err{failure(call, error, bound_)};
    }
    if (found == nullptr) return records::Err{absent()};
    Secret secret{std::string_view(found)};
    secret_password_free(found);  // wipes libsecret's copy
    return secret;
  }

  records::Result<void, StoreError> remove(std::string_view user) override {
    const std::string who(user);
    Call call(bound_);
    secret_password_clear(rcon_schema(), call.cancellable(), &Call::done, &call, "service", names_.service.c_str(),
                          "user", who.c_str(), nullptr);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_finish(call.wait(), &error);
    if (error != nullptr || call.timed_out()) return records::Err{failure(call, error, bound_)};
    if (!removed) return records::Err{absent()};
    return {};
  }

  bool reachable() override {
    // Without a session bus address nothing is asked (GLib would otherwise
    // try to start a bus of its own).
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      std::error_code ec;
      if (runtime == nullptr || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)) return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      if (error != nullptr) g_error_free(error);
      return false;
    }
    bool found = false;
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", bus_name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, bus_bound_ms / 2, nullptr, nullptr);
    if (owned != nullptr) {
      gboolean has = FALSE;
      g_variant_get(owned, "(b)", &has);
      found = has;
      g_variant_unref(owned);
    }
    if (!found) {
      GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                    G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                    bus_bound_ms / 2, nullptr, nullptr);
      if (names != nullptr) {
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        g_variant_get(names, "(as)", &iter);
        // A bus lists a few dozen names; the cap keeps a strange one bounded.
        for (int i = 0; i < 4096 && g_variant_iter_loop(iter, "&s", &name); ++i) {
          if (std::string_view(name) == bus_name) found = true;
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
      }
    }
    g_object_unref(bus);
    return found;
  }

 private:
  static StoreError absent() { return StoreError{StoreError::Kind::absent, "no password is stored for this server"}; }

  SecretServiceNames names_;
  std::chrono::milliseconds bound_;
};

}  // namespace

std::shared_ptr<Store> secret_service_store(SecretServiceNames names, std::chrono::milliseconds bound) {
  return std::make_shared<SecretServiceStore>(std::move(names), bound);
}

}  // namespace host::credentials
