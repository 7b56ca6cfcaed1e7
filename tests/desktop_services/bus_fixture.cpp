/*
 * Lets one test process hold both ends of a D-Bus conversation: the test thread drives the default
 * main context while each FakeService answers from its own thread, context and connection. The
 * constructor returns once run() has finished its setup, successful or not, so a test checks
 * ready() before going on. Method and property handlers run on the service's thread, whereas
 * on_signal handlers run on the main context, so data shared between the two needs a lock. The
 * destructor quits the service's loop and joins its thread.
 */
#include "tests/desktop_services/bus_fixture.hpp"

#include <future>
#include <utility>

namespace services_test {

bool run_until(const std::function<bool()>& done, int timeout_ms) {
  // The monotonic clock counts microseconds, so 3000 ms becomes 3,000,000.
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
  // A ticking source so that a blocking iteration wakes up to look again.
  const guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked once before the loop, so a condition that already holds returns at once, even with a
  // zero time-out.
  bool result = done();
  while (!result && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    result = done();
  }
  g_source_remove(tick);
  return result;
}

GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
               GVariant* parameters, std::string* error_text, int timeout_ms) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  struct Outcome {
    bool finished = false;
    GVariant* reply = nullptr;
    std::string error;
  } outcome;
  // Without auto-start, a call to a name nobody owns fails instead of launching a service. The
  // callback runs from the main context that run_until iterates below.
  g_dbus_connection_call(
      bus, destination, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          out->error = error->message;
          g_error_free(error);
        }
        out->finished = true;
      },
      &outcome);
  // The extra second lets GDBus report its own time-out first, while the callback can still write
  // to the outcome on this stack frame.
  run_until([&] { return outcome.finished; }, timeout_ms + 1000);
  g_object_unref(bus);
  if (error_text != nullptr) *error_text = outcome.error;
  // The caller owns the reply and must unref it.
  return outcome.reply;
}

GVariant* get_property(const char* destination, const char* path, const char* interface, const char* name) {
  GVariant* reply =
      call(destination, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // Unpacking "v" yields a new reference, so the value outlives the reply; the caller has to
  // release it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

FakeService::FakeService(std::string bus_name, std::string path, std::string introspection, MethodHandler on_method,
                         PropertyHandler on_property, bool export_now)
    : bus_name_(std::move(bus_name)),
      path_(std::move(path)),
      introspection_(std::move(introspection)),
      on_method_(std::move(on_method)),
      on_property_(std::move(on_property)),
      export_now_(export_now) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> started;
  auto started_future = started.get_future();
  thread_ = std::thread([this, &started] {
    // Makes context_ the default for this thread, so the object registered in run() is dispatched
    // here and not on the test's main loop.
    g_main_context_push_thread_default(context_);
    run();
    // Set even when run() gave up early, so the constructor cannot hang. It also publishes
    // connection_ and ready_ to the waiting thread.
    started.set_value();
    g_main_loop_run(loop_);
    if (connection_ != nullptr) {
      // The connection is private, so closing it makes the bus drop the service's name before the
      // destructor returns; the next test can claim the same name.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      connection_ = nullptr;
    }
    g_main_context_pop_thread_default(context_);
  });
  started_future.wait();
}

FakeService::~FakeService() {
  if (subscriber_ != nullptr) {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(subscriber_, id);
    g_object_unref(subscriber_);
  }
  // Quit from inside the loop: a quit before the loop has started would be lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  // The context holds its own reference to the attached source, which stays pending until the loop
  // dispatches it.
  g_source_unref(quit);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakeService::run() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return;
  // A new connection, not the shared one from g_bus_get_sync, gives the service a unique name
  // different from the test's own.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (connection_ == nullptr) return;

  // Installed before the name is requested, so calls addressed to that name are counted from the
  // first one.
  g_dbus_connection_add_filter(connection_, &FakeService::count_call, this, nullptr);
  // Exporting comes before owning the name: a client that sees the name appear will then find the
  // object too.
  if (export_now_) register_object();

  GVariant* owned =
      g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  if (owned == nullptr) return;
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  // Reply 1 means this connection became the primary owner; with any other answer the service
  // stays not ready.
  ready_ = reply == 1;
}

void FakeService::register_object() {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_.c_str(), nullptr);
  if (node == nullptr) return;
  // Copied because the node is released below. emit() needs this name, so the object must be
  // registered before a signal is sent.
  interface_ = node->interfaces[0]->name;
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeService*>(data);
        GError* error = nullptr;
        // A handler reports failure through error, which the invocation then takes over. A null
        // reply without an error is sent as an empty result.
        GVariant* reply = self->on_method_(method, parameters, sender != nullptr ? sender : "", &error);
        if (error != nullptr) {
          g_dbus_method_invocation_take_error(invocation, error);
        } else {
          g_dbus_method_invocation_return_value(invocation, reply);
        }
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
         gpointer data) -> GVariant* {
        auto* self = static_cast<FakeService*>(data);
        GVariant* value = self->on_property_ ? self->on_property_(name) : nullptr;
        // GDBus expects an error whenever a getter returns null, which covers both a missing
        // property handler and an unknown name.
        if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
        return value;
      },
      nullptr,
      {}};
  g_dbus_connection_register_object(connection_, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

void FakeService::export_object() {
  std::promise<void> done;
  auto exported = done.get_future();
  struct Job {
    FakeService* self;
    std::promise<void>* done;
  } job{this, &done};
  // Runs the job on the service's thread. The job and its promise may live on this stack because
  // the wait below outlasts their use.
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->self->register_object();
        j->done->set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  exported.wait();
}

// Filters run on GDBus's worker thread, ahead of dispatch, hence the mutex and the count of calls
// to an object not yet exported. Returning the message lets it continue on its way.
GDBusMessage* FakeService::count_call(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    auto* service = static_cast<FakeService*>(self);
    const char* member = g_dbus_message_get_member(message);
    std::lock_guard lock(service->calls_mutex_);
    ++service->calls_[member != nullptr ? member : ""];
  }
  return message;
}

int FakeService::calls_seen(const std::string& method) const {
  std::lock_guard lock(calls_mutex_);
  const auto found = calls_.find(method);
  return found == calls_.end() ? 0 : found->second;
}

std::string FakeService::unique_name() const {
  return connection_ != nullptr ? g_dbus_connection_get_unique_name(connection_) : "";
}

void FakeService::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface_.c_str(), signal, parameters, nullptr);
  // Flushing makes sure the signal has been written to the bus before the test starts waiting for
  // its effect.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void FakeService::on_signal(const char* interface, const char* member,
                            std::function<void(const std::string&, GVariant*)> handler) {
  using Handler = std::function<void(const std::string&, GVariant*)>;
  if (subscriber_ == nullptr) subscriber_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A null sender and path match signals from anyone. The handler is copied to the heap and freed
  // by the destroy callback once the subscription ends.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      subscriber_, nullptr, interface, member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) { (*static_cast<Handler*>(data))(sender != nullptr ? sender : "", parameters); },
      new Handler(std::move(handler)), [](gpointer data) { delete static_cast<Handler*>(data); }));
}

}  // namespace services_test
