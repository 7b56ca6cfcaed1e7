#include "host/credentials/secret_service.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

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
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// The main context of one store operation, the thread's default while the
// operation lasts: every call of the operation runs in it, and every object
// it makes (libsecret's D-Bus proxies) is let go inside it. GDBus hands a
// proxy's signal subscriptions back to the context they were made in when
// the proxy goes; let go anywhere else, their clean-up would wait in a
// context that nobody runs again and be lost. Whatever is still queued
// when the operation ends runs then (with a cap on the rounds).
class Operation {
 public:
  Operation() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~Operation() {
    for (int i = 0; i < max_rounds && g_main_context_iteration(context_, FALSE); ++i) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  GMainContext* context() const { return context_; }

 private:
  static constexpr int max_rounds = 1000;
  GMainContext* context_;
};

// One asynchronous call of an operation, cancelled at the bound. A call
// that does not complete even once cancelled is given up a little later;
// its completion, should it ever come, lands in a box of its own.
class Call {
 public:
  Call(const Operation& operation, std::chrono::milliseconds bound)
      : context_(operation.context()), cancellable_(g_cancellable_new()), pending_(std::make_shared<Pending>()) {
    timer_ = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(
        timer_,
        [](gpointer cancellable) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer_, context_);
    give_up_ = g_timeout_source_new(static_cast<guint>((bound + give_up_after).count()));
    g_source_set_callback(
        give_up_,
        [](gpointer abandoned) -> gboolean {
          *static_cast<bool*>(abandoned) = true;
          return G_SOURCE_REMOVE;
        },
        &abandoned_, nullptr);
    g_source_attach(give_up_, context_);
  }
  ~Call() {
    g_source_destroy(give_up_);
    g_source_unref(give_up_);
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancellable_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  GAsyncReadyCallback callback() const { return &done; }
  // The user data of the one asynchronous operation of this call.
  gpointer data() const { return new std::shared_ptr<Pending>(pending_); }
  // Runs the context until the call completes (at the latest just after the
  // bound cancelled it); none when it was given up.
  GAsyncResult* wait() {
    while (pending_->result == nullptr && !abandoned_) g_main_context_iteration(context_, TRUE);
    return pending_->result;
  }
  bool timed_out() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  static constexpr std::chrono::milliseconds give_up_after{2000};

  struct Pending {
    GAsyncResult* result = nullptr;
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
      if (result != nullptr) g_object_unref(result);
    }
  };
  static void done(GObject*, GAsyncResult* result, gpointer box) {
    auto* pending = static_cast<std::shared_ptr<Pending>*>(box);
    (*pending)->result = G_ASYNC_RESULT(g_object_ref(result));
    delete pending;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  GSource* give_up_ = nullptr;
  bool abandoned_ = false;
  std::shared_ptr<Pending> pending_;
};

// Whether the service's error is the Secret Service's own `name` refusal,
// whether libsecret mapped it to its code or left it a remote D-Bus error.
bool secret_error_is(GError* error, gint code, const char* name) {
  if (error->domain == SECRET_ERROR) return error->code == code;
  if (!g_dbus_error_is_remote_error(error)) return false;
  gchar* remote = g_dbus_error_get_remote_error(error);
  const bool same = remote != nullptr && std::string_view(remote) == name;
  g_free(remote);
  return same;
}

// The player reads what the keyring refused in words; its D-Bus text goes
// along as the detail, for the log.
StoreError failure(const Call& call, GError* error, std::chrono::milliseconds bound) {
  StoreError out;
  if (call.timed_out()) {
    out.text = "the keyring did not answer within " + std::to_string(bound.count() / 1000) + " seconds";
  } else if (error != nullptr && error->message != nullptr) {
    // A collection the default alias names but the service no longer has is
    // answered by D-Bus itself: no object at that path.
    const bool no_collection =
        error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_UNKNOWN_METHOD) &&
        std::string_view(error->message).find("/collection/") != std::string_view::npos;
    const bool missing = no_collection || secret_error_is(error, SECRET_ERROR_NO_SUCH_OBJECT,
                                                          "org.freedesktop.Secret.Error.NoSuchObject");
    const bool locked = secret_error_is(error, SECRET_ERROR_IS_LOCKED, "org.freedesktop.Secret.Error.IsLocked");
    g_dbus_error_strip_remote_error(error);
    out = keyring_refusal(error->message, missing, locked);
  } else {
    out.text = "the keyring failed";
  }
  if (error != nullptr) g_error_free(error);
  return out;
}

StoreError still_locked(const Call& call, GError* error, std::chrono::milliseconds bound) {
  if (error != nullptr) g_error_free(error);
  if (call.timed_out()) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(bound).count();
    return StoreError{StoreError::Kind::Failed,
                      minutes >= 1 ? "the keyring stayed locked: it was not unlocked within " +
                                         std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes")
                                   : std::string("the keyring stayed locked: it was not unlocked in time")};
  }
  return StoreError{StoreError::Kind::Failed, "the keyring stayed locked"};
}

StoreError unavailable() {
  return StoreError{StoreError::Kind::Unavailable, "no keyring service is running on this desktop"};
}

// Owned references to the items that a search found.
class Items {
 public:
  explicit Items(GList* list) : list_(list) {}
  ~Items() { g_list_free_full(list_, g_object_unref); }
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  GList* list() const { return list_; }
  SecretItem* first() const { return list_ == nullptr ? nullptr : SECRET_ITEM(list_->data); }
  bool any_locked() const {
    for (GList* i = list_; i != nullptr; i = i->next) {
      if (secret_item_get_locked(SECRET_ITEM(i->data))) return true;
    }
    return false;
  }

 private:
  GList* list_;
};

class SecretServiceStore : public Store {
 public:
  SecretServiceStore(SecretServiceNames names, std::chrono::milliseconds bound, std::chrono::milliseconds unlock_bound)
      : names_(std::move(names)), bound_(bound), unlock_bound_(unlock_bound) {}

  records::Result<void, StoreError> set(std::string_view user, const Secret& secret) override {
    if (!reachable()) return records::Err{unavailable()};
    const Operation operation;
    auto service = open_service(operation);
    if (!service) return records::Err{service.error()};
    // A locked default collection is unlocked first, with the desktop's own
    // prompt and the longer bound; the store itself then has the short one.
    bool prompt_on_store = false;
    {
      Call call(operation, bound_);
      secret_collection_for_alias(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call.cancellable(),
                                  call.callback(), call.data());
      GError* error = nullptr;
      GAsyncResult* result = call.wait();
      if (result == nullptr) return records::Err{failure(call, nullptr, bound_)};
      SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
      if (collection == nullptr) {
        if (error != nullptr || call.timed_out()) return records::Err{failure(call, error, bound_)};
        // No default collection yet: storing makes one, which asks the player.
        prompt_on_store = true;
      } else {
        const bool locked = secret_collection_get_locked(collection);
        GList objects{collection, nullptr, nullptr};
        auto unlocked = locked ? unlock(operation, service->get(), &objects) : records::Result<void, StoreError>{};
        g_object_unref(collection);
        if (!unlocked) return records::Err{unlocked.error()};
      }
    }
    const std::string who(user);
    const std::string label = names_.label_prefix + who;
    // libsecret copies the password into its own secure memory during the
    // call; the terminated copy made for it is wiped at once.
    std::string password(secret.view());
    const auto bound = prompt_on_store ? unlock_bound_ : bound_;
    Call call(operation, bound);
    secret_password_store(rcon_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), call.cancellable(),
                          call.callback(), call.data(), "service", names_.service.c_str(), "user", who.c_str(),
                          nullptr);
    records::json::secure_wipe(password);
    GError* error = nullptr;
    GAsyncResult* result = call.wait();
    if (result == nullptr) {
      return records::Err{prompt_on_store ? still_locked(call, nullptr, bound) : failure(call, nullptr, bound)};
    }
    if (!secret_password_store_finish(result, &error)) {
      if (prompt_on_store && call.timed_out()) return records::Err{still_locked(call, error, bound)};
      return records::Err{failure(call, error, bound)};
    }
    return {};
  }

  records::Result<Secret, StoreError> get(std::string_view user) override {
    if (!reachable()) return records::Err{unavailable()};
    const Operation operation;
    auto items = find(operation, user);
    if (!items) return records::Err{items.error()};
    SecretItem* item = (*items)->first();
    {
      Call call(operation, bound_);
      secret_item_load_secret(item, call.cancellable(), call.callback(), call.data());
      GError* error = nullptr;
      GAsyncResult* result = call.wait();
      if (result == nullptr) return records::Err{failure(call, nullptr, bound_)};
      if (!secret_item_load_secret_finish(item, result, &error) || call.timed_out()) {
        return records::Err{failure(call, error, bound_)};
      }
    }
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return records::Err{StoreError{StoreError::Kind::Failed, "the keyring gave no secret"}};
    const gchar* text = secret_value_get_text(value);
    if (text == nullptr) {
      secret_value_unref(value);
      return records::Err{StoreError{StoreError::Kind::Failed, "the keyring's secret is not text"}};
    }
    Secret secret{std::string_view(text)};
    secret_value_unref(value);
    return secret;
  }

  records::Result<void, StoreError> remove(std::string_view user) override {
    if (!reachable()) return records::Err{unavailable()};
    const Operation operation;
    auto items = find(operation, user);
    if (!items) return records::Err{items.error()};
    const std::string who(user);
    Call call(operation, bound_);
    secret_password_clear(rcon_schema(), call.cancellable(), call.callback(), call.data(), "service",
                          names_.service.c_str(), "user", who.c_str(), nullptr);
    GError* error = nullptr;
    GAsyncResult* result = call.wait();
    if (result == nullptr) return records::Err{failure(call, nullptr, bound_)};
    const gboolean removed = secret_password_clear_finish(result, &error);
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
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", bus_name), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, bus_bound_ms / 2, nullptr, nullptr);
    if (owned != nullptr) {
      gboolean has = FALSE;
      g_variant_get(owned, "(b)", &has);
      found = has;
      g_variant_unref(owned);
    }
    if (!found) {
      GVariant* names = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
          G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, bus_bound_ms / 2, nullptr, nullptr);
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
  static StoreError absent() { return StoreError{StoreError::Kind::Absent, "no password is stored for this server"}; }

  struct ServiceRef {
    SecretService* service = nullptr;
    explicit ServiceRef(SecretService* s) : service(s) {}
    ~ServiceRef() {
      if (service != nullptr) g_object_unref(service);
    }
    ServiceRef(ServiceRef&& other) noexcept : service(std::exchange(other.service, nullptr)) {}
    ServiceRef& operator=(ServiceRef&&) = delete;
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    SecretService* get() const { return service; }
  };

  // The keyring service with a session open for secrets.
  records::Result<ServiceRef, StoreError> open_service(const Operation& operation) {
    Call call(operation, bound_);
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, call.cancellable(), call.callback(), call.data());
    GError* error = nullptr;
    GAsyncResult* result = call.wait();
    if (result == nullptr) return records::Err{failure(call, nullptr, bound_)};
    SecretService* service = secret_service_get_finish(result, &error);
    if (service == nullptr || call.timed_out()) {
      if (service != nullptr) g_object_unref(service);
      return records::Err{failure(call, error, bound_)};
    }
    return ServiceRef(service);
  }

  // Unlocks `objects` through the desktop's prompt, which the player answers:
  // bounded by the longer limit, and refused when the player dismisses it.
  records::Result<void, StoreError> unlock(const Operation& operation, SecretService* service, GList* objects) {
    Call call(operation, unlock_bound_);
    secret_service_unlock(service, objects, call.cancellable(), call.callback(), call.data());
    GError* error = nullptr;
    GAsyncResult* result = call.wait();
    if (result == nullptr) return records::Err{still_locked(call, nullptr, unlock_bound_)};
    const gint count = secret_service_unlock_finish(service, result, nullptr, &error);
    if (call.timed_out() || (error == nullptr && count <= 0)) {
      return records::Err{still_locked(call, error, unlock_bound_)};
    }
    if (error != nullptr) return records::Err{failure(call, error, unlock_bound_)};
    return {};
  }

  // The items of `user`, unlocked; absent when there are none.
  records::Result<std::unique_ptr<Items>, StoreError> find(const Operation& operation, std::string_view user) {
    auto service = open_service(operation);
    if (!service) return records::Err{service.error()};
    const std::string who(user);
    GHashTable* attributes =
        secret_attributes_build(rcon_schema(), "service", names_.service.c_str(), "user", who.c_str(), nullptr);
    Call call(operation, bound_);
    secret_service_search(service->get(), rcon_schema(), attributes, SECRET_SEARCH_ALL, call.cancellable(),
                          call.callback(), call.data());
    GError* error = nullptr;
    GAsyncResult* result = call.wait();
    if (result == nullptr) {
      g_hash_table_unref(attributes);
      return records::Err{failure(call, nullptr, bound_)};
    }
    GList* found = secret_service_search_finish(service->get(), result, &error);
    g_hash_table_unref(attributes);
    auto items = std::make_unique<Items>(found);
    if (error != nullptr || call.timed_out()) return records::Err{failure(call, error, bound_)};
    if (items->first() == nullptr) return records::Err{absent()};
    if (items->any_locked()) {
      auto unlocked = unlock(operation, service->get(), items->list());
      if (!unlocked) return records::Err{unlocked.error()};
    }
    return items;
  }

  SecretServiceNames names_;
  std::chrono::milliseconds bound_;
  std::chrono::milliseconds unlock_bound_;
};

}  // namespace

std::shared_ptr<Store> secret_service_store(SecretServiceNames names, std::chrono::milliseconds bound,
                                            std::chrono::milliseconds unlock_bound) {
  return std::make_shared<SecretServiceStore>(std::move(names), bound, unlock_bound);
}

}  // namespace host::credentials
