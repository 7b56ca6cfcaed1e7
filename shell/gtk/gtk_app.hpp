// The application of the GTK shell: its windows by label, the queue of work
// for the main thread, the routing of page calls and the run of the main
// loop. Internal to shell/gtk; the rest of the program sees shell::App.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/folders.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/router.hpp"
#include "shell/single_instance.hpp"

namespace shell::gtk {

class GtkApp final : public App {
 public:
  GtkApp(ShellContext context, std::vector<std::string> args, Folders folders, CommandHandler handler,
         std::vector<WindowEventListener> listeners);

  std::shared_ptr<Window> get_window(const std::string& label) override;
  std::shared_ptr<GtkWin> find(const std::string& label);
  std::vector<std::string> window_labels() override;
  records::Result<std::shared_ptr<Window>, ShellError> create_window(WindowDescription description) override;

  void emit_all(std::string event, std::string json) override;
  records::Result<void, ShellError> emit_to(const std::string& label, std::string event, std::string json) override;
  void deliver_event(GtkWin& window, const std::string& event, const std::string& json);

  void exit(int code) override;
  void run_on_main(std::function<void()> fn) override;
  records::Result<void, ShellError> invoke_on_main_sync(std::function<void()> fn) override;

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool places_windows() const override;
  const Folders& folders() const override { return folders_; }
  const Identity& identity() const override { return context_.identity; }
  const std::vector<std::string>& args() const override { return args_; }

  // Main thread: the arrival of one page call.
  void route(std::shared_ptr<GtkWin> window, IncomingCall incoming, Responder responder);
  void fire(Window& window, WindowEvent& event);
  // A window is gone; the last one ends the loop.
  void forget(const std::string& label);

  // The asset scheme's answer to one request (web_context.cpp).
  void handle_asset(WebKitURISchemeRequest* request);
  // The shared web context with the asset scheme and the page scripts
  // (web_context.cpp).
  bool set_up_web_context(bool automation);
  // At the end of the loop: the windows closed, the context dropped and the
  // engine's helpers waited for, within a bound (web_context.cpp).
  void close_engine();

  [[noreturn]] void run(SetupHook setup);
  void fail(int code);
  void keep_guard(std::unique_ptr<InstanceGuard> guard) { guard_ = std::move(guard); }

  WebKitWebContext* web_context() const { return web_context_; }

 protected:
  StateRegistry& registry() override { return registry_; }
  const StateRegistry& registry() const override { return registry_; }

 private:
  static gboolean drain(gpointer self_pointer);

  ShellContext context_;
  std::vector<std::string> args_;
  Folders folders_;
  std::vector<WindowEventListener> listeners_;
  Router router_;
  StateRegistry registry_;
  std::thread::id main_thread_;
  std::vector<std::string> scripts_;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> loop_ended_{false};

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWin>> windows_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;

  std::mutex exit_mutex_;
  bool exit_requested_ = false;
  int exit_code_ = 0;

  std::unique_ptr<InstanceGuard> guard_;

  friend class GtkWin;
};

#ifdef QUILLMAR_SHELL_AUTOMATION
// Hands a WebDriver session the main window's view (automation.cpp).
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
#endif

}  // namespace shell::gtk
