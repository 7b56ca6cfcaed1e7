// Helpers of the desktop-service tests: bounded main-loop waits, calls that
// keep the main loop running, and fake bus services on threads of their own.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services_test {

// Runs the default main context until `done` holds or `timeout_ms` passes.
bool run_until(const std::function<bool()>& done, int timeout_ms = 3000);

// Calls a method on the session bus while the main context keeps running
// (the callee may live on this thread). Null on error or time-out; the
// error text goes to *error_text when given.
GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
               GVariant* parameters, std::string* error_text = nullptr, int timeout_ms = 3000);

// Reads one property through org.freedesktop.DBus.Properties.Get; null on error.
GVariant* get_property(const char* destination, const char* path, const char* interface, const char* name);

// A fake service on its own bus connection, dispatched on its own thread.
class FakeService {
 public:
  using MethodHandler = std::function<GVariant*(const std::string& method, GVariant* parameters,
                                                const std::string& sender, GError** error)>;
  using PropertyHandler = std::function<GVariant*(const std::string& name)>;

  // With `export_now` false the service owns its name but has no object
  // until export_object(), as a service that is still starting.
  FakeService(std::string bus_name, std::string path, std::string introspection, MethodHandler on_method,
              PropertyHandler on_property = {}, bool export_now = true);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool ready() const { return ready_; }
  GDBusConnection* connection() const { return connection_; }
  std::string unique_name() const;
  // Exports the object (on the service's thread) and returns once it is.
  void export_object();
  // How many calls of `method` reached the service, answered or not.
  int calls_seen(const std::string& method) const;
  // Emits a signal of the service's interface from its object.
  void emit(const char* signal, GVariant* parameters);
  // Subscribes to a signal from anyone; the handler runs on the main context.
  void on_signal(const char* interface, const char* member,
                 std::function<void(const std::string& sender, GVariant* parameters)> handler);

 private:
  void run();
  void register_object();
  static GDBusMessage* count_call(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

  std::string bus_name_;
  std::string path_;
  std::string introspection_;
  std::string interface_;
  MethodHandler on_method_;
  PropertyHandler on_property_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  bool ready_ = false;
  bool export_now_ = true;
  mutable std::mutex calls_mutex_;
  std::map<std::string, int> calls_;
  std::thread thread_;
  // The session bus of this process, held while subscriptions exist.
  GDBusConnection* subscriber_ = nullptr;
  std::vector<guint> subscriptions_;
};

}  // namespace services_test
