#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/folders.hpp"
#include "shell/json_text.hpp"
#include "shell/page_script.hpp"
#include "shell/router.hpp"
#include "shell/single_instance.hpp"

namespace shell::gtk {

namespace {

constexpr auto kMainThreadWait = std::chrono::seconds(10);

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor out;
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.bounds = {double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height)};
  out.work_area = {double(work.x), double(work.y), double(work.width), double(work.height)};
  out.scale_factor = gdk_monitor_get_scale_factor(monitor);
  return out;
}

class GtkApp;

class GtkWin final : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  GtkWin(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  App& app() override;

  records::Result<void, ShellError> show() override {
    return on_main([this]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_widget_show(window_);
      return {};
    });
  }
  records::Result<void, ShellError> hide() override {
    return on_main([this]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_widget_hide(window_);
      return {};
    });
  }
  records::Result<void, ShellError> unminimize() override {
    return on_main([this]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_window_deiconify(GTK_WINDOW(window_));
      return {};
    });
  }
  records::Result<void, ShellError> set_focus() override {
    return on_main([this]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_window_present(GTK_WINDOW(window_));
      return {};
    });
  }
  records::Result<void, ShellError> destroy() override {
    return on_main([this]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_widget_destroy(window_);
      return {};
    });
  }
  records::Result<bool, ShellError> is_visible() override {
    return on_main([this]() -> records::Result<bool, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      return bool(gtk_widget_get_visible(window_));
    });
  }
  records::Result<double, ShellError> scale_factor() override {
    return on_main([this]() -> records::Result<double, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      return double(gtk_widget_get_scale_factor(window_));
    });
  }
  records::Result<void, ShellError> set_icon(const RgbaImage& icon) override {
    if (!icon.valid()) return records::Err{ShellError::InvalidIcon};
    return on_main([this, &icon]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                    int(icon.width), int(icon.height),
                                                    int(icon.width * 4));
      g_bytes_unref(bytes);
      if (!pixbuf) return records::Err{ShellError::InvalidIcon};
      // Where the window manager shows no icons this is simply not shown.
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
      g_object_unref(pixbuf);
      return {};
    });
  }
  records::Result<void, ShellError> set_inner_size(Size size) override {
    return on_main([this, size]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(size.width)), std::max(1, int(size.height)));
      return {};
    });
  }
  records::Result<void, ShellError> set_position(Position position) override {
    return on_main([this, position]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_window_move(GTK_WINDOW(window_), int(position.x), int(position.y));
      return {};
    });
  }
  records::Result<Position, ShellError> cursor_position() override {
    return on_main([]() -> records::Result<Position, ShellError> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return records::Err{ShellError::NoDisplay};
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return Position{double(x), double(y)};
    });
  }
  records::Result<Monitor, ShellError> monitor_from_point(Position point) override {
    return on_main([point]() -> records::Result<Monitor, ShellError> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return records::Err{ShellError::NoDisplay};
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, int(point.x), int(point.y));
      if (!monitor) return records::Err{ShellError::NoMonitor};
      return describe_monitor(monitor);
    });
  }
  records::Result<Monitor, ShellError> primary_monitor() override {
    return on_main([]() -> records::Result<Monitor, ShellError> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return records::Err{ShellError::NoDisplay};
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return records::Err{ShellError::NoMonitor};
      return describe_monitor(monitor);
    });
  }
  records::Result<void, ShellError> request_user_attention(std::optional<AttentionLevel> level) override {
    return on_main([this, level]() -> records::Result<void, ShellError> {
      if (!window_) return records::Err{ShellError::WindowGone};
      gtk_window_set_urgency_hint(GTK_WINDOW(window_), level.has_value());
      return {};
    });
  }
  records::Result<void, ShellError> emit(std::string event, std::string json) override;

  // Main thread only.
  void open(const WindowDescription& description, WebKitWebContext* context,
            const std::vector<std::string>& scripts, const std::optional<RgbaImage>& icon,
            bool automation);
  void deliver(std::string_view body, GVariant* arguments);
  void deliver_channel(std::uint64_t generation, std::uint64_t id, const std::string& json);
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  std::uint64_t generation() const { return generation_.load(); }

 private:
  template <class F>
  auto on_main(F fn) -> decltype(fn());

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer self);

  void fire(WindowEvent& event);

  GtkApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  // Keeps the window object alive while its native window exists.
  std::shared_ptr<GtkWin> self_;
};

class GtkApp final : public App {
 public:
  GtkApp(ShellContext context, std::vector<std::string> args, Folders folders, CommandHandler handler,
         std::vector<WindowEventListener> listeners)
      : context_(std::move(context)),
        args_(std::move(args)),
        folders_(std::move(folders)),
        listeners_(std::move(listeners)),
        router_(context_.access, std::move(handler), context_.open_url, context_.identity.version),
        main_thread_(std::this_thread::get_id()) {}

  std::shared_ptr<Window> get_window(const std::string& label) override {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  }

  std::shared_ptr<GtkWin> find(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  }

  std::vector<std::string> window_labels() override {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }

  records::Result<std::shared_ptr<Window>, ShellError> create_window(WindowDescription description) override {
    if (!valid_label(description.label)) return records::Err{ShellError::InvalidLabel};
    std::optional<records::Result<std::shared_ptr<Window>, ShellError>> out;
    auto make = [&] {
      std::shared_ptr<GtkWin> window;
      {
        std::lock_guard lock(windows_mutex_);
        if (windows_.count(description.label)) {
          out = records::Err{ShellError::WindowExists};
          return;
        }
        window = std::make_shared<GtkWin>(*this, description.label);
        windows_[description.label] = window;
      }
      window->open(description, web_context_, scripts_, context_.default_icon, automation_);
      out = std::shared_ptr<Window>(window);
    };
    if (on_main_thread()) {
      make();
    } else if (auto done = invoke_on_main_sync(make); !done) {
      return records::Err{done.error()};
    }
    return std::move(*out);
  }

  void emit_all(std::string event, std::string json) override {
    run_on_main([this, event = std::move(event), json = std::move(json)] {
      std::vector<std::shared_ptr<GtkWin>> all;
      {
        std::lock_guard lock(windows_mutex_);
        for (const auto& [label, window] : windows_) all.push_back(window);
      }
      for (const auto& window : all) deliver_event(*window, event, json);
    });
  }

  records::Result<void, ShellError> emit_to(const std::string& label, std::string event,
                                            std::string json) override {
    if (!find(label)) return records::Err{ShellError::WindowGone};
    run_on_main([this, label, event = std::move(event), json = std::move(json)] {
      if (auto window = find(label)) deliver_event(*window, event, json);
    });
    return {};
  }

  void deliver_event(GtkWin& window, const std::string& event, const std::string& json) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "event", "s", event.c_str());
    g_variant_dict_insert(&dict, "payload", "s", json.c_str());
    window.deliver(kDeliverEvent, g_variant_dict_end(&dict));
  }

  void exit(int code) override {
    {
      std::lock_guard lock(exit_mutex_);
      if (!exit_requested_) {
        exit_requested_ = true;
        exit_code_ = code;
      }
    }
    run_on_main([this] {
      if (loop_) g_main_loop_quit(loop_);
    });
  }

  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) {
      drain_scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
    }
  }

  records::Result<void, ShellError> invoke_on_main_sync(std::function<void()> fn) override {
    if (on_main_thread()) return records::Err{ShellError::CalledFromMainThread};
    if (loop_ended_.load()) return records::Err{ShellError::LoopNotRunning};
    struct Job {
      std::mutex mutex;
      std::condition_variable done;
      enum { Pending, Running, Finished, Abandoned } state = Pending;
    };
    auto job = std::make_shared<Job>();
    run_on_main([job, &fn] {
      {
        std::lock_guard lock(job->mutex);
        if (job->state == Job::Abandoned) return;
        job->state = Job::Running;
      }
      fn();
      std::lock_guard lock(job->mutex);
      job->state = Job::Finished;
      job->done.notify_all();
    });
    std::unique_lock lock(job->mutex);
    if (!job->done.wait_for(lock, kMainThreadWait, [&] { return job->state == Job::Finished; })) {
      if (job->state == Job::Pending) {
        job->state = Job::Abandoned;
        return records::Err{loop_ended_.load() ? ShellError::LoopNotRunning : ShellError::MainThreadTimeout};
      }
      // Started: it runs to its end on the main thread.
      job->done.wait(lock, [&] { return job->state == Job::Finished; });
    }
    return {};
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  const Folders& folders() const override { return folders_; }
  const Identity& identity() const override { return context_.identity; }
  const std::vector<std::string>& args() const override { return args_; }

  // Main thread: the arrival of one page call.
  void route(std::shared_ptr<GtkWin> window, IncomingCall incoming, Responder responder) {
    std::string label = window->label();
    std::uint64_t generation = window->generation();
    auto open_channel = [this, label, generation](std::uint64_t id) {
      return ChannelSender(id, [this, label, generation, id](std::string json) {
        run_on_main([this, label, generation, id, json = std::move(json)] {
          if (auto target = find(label)) target->deliver_channel(generation, id, json);
        });
      });
    };
    router_.route(std::move(incoming), std::move(window), std::move(open_channel), std::move(responder));
  }

  void fire(Window& window, WindowEvent& event) {
    for (auto& listener : listeners_) listener(window, event);
  }

  void forget(const std::string& label) {
    bool last = false;
    {
      std::lock_guard lock(windows_mutex_);
      windows_.erase(label);
      last = windows_.empty();
    }
    if (last) {
      bool requested = false;
      {
        std::lock_guard lock(exit_mutex_);
        requested = exit_requested_;
        if (!requested) {
          exit_requested_ = true;
          exit_code_ = 0;
        }
      }
      if (loop_) g_main_loop_quit(loop_);
    }
  }

  void handle_asset(WebKitURISchemeRequest* request);

  bool set_up_web_context(bool automation);

  [[noreturn]] void run(SetupHook setup) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    run_on_main([this, setup = std::move(setup)] {
      for (const auto& description : context_.windows) {
        if (auto made = create_window(description); !made) {
          std::fprintf(stderr, "%s: the window %s cannot be created: %s\n",
                       context_.identity.product_name.c_str(), description.label.c_str(),
                       std::string(message(made.error())).c_str());
          fail(101);
          return;
        }
      }
      if (setup) {
        if (auto done = setup(*this); !done) {
          std::fprintf(stderr, "%s: set-up failed: %s\n", context_.identity.product_name.c_str(),
                       done.error().c_str());
          fail(101);
        }
      }
    });
    g_main_loop_run(loop_);
    loop_ended_ = true;
    int code = 0;
    {
      std::lock_guard lock(exit_mutex_);
      code = exit_code_;
    }
    guard_.reset();
    std::fflush(nullptr);
    std::exit(code);
  }

  void fail(int code) {
    {
      std::lock_guard lock(exit_mutex_);
      exit_requested_ = true;
      exit_code_ = code;
    }
    if (loop_) g_main_loop_quit(loop_);
  }

  void keep_guard(std::unique_ptr<InstanceGuard> guard) { guard_ = std::move(guard); }

  WebKitWebContext* web_context() const { return web_context_; }

 protected:
  StateRegistry& registry() override { return registry_; }
  const StateRegistry& registry() const override { return registry_; }

 private:
  static gboolean drain(gpointer self_pointer) {
    auto* self = static_cast<GtkApp*>(self_pointer);
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(self->queue_mutex_);
      work.swap(self->queue_);
      self->drain_scheduled_ = false;
    }
    for (auto& fn : work) fn();
    return G_SOURCE_REMOVE;
  }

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

App& GtkWin::app() { return app_; }

template <class F>
auto GtkWin::on_main(F fn) -> decltype(fn()) {
  if (app_.on_main_thread()) return fn();
  std::optional<decltype(fn())> out;
  auto done = app_.invoke_on_main_sync([&] { out.emplace(fn()); });
  if (!done) return records::Err{done.error()};
  return std::move(*out);
}

records::Result<void, ShellError> GtkWin::emit(std::string event, std::string json) {
  return app_.emit_to(label_, std::move(event), std::move(json));
}

void GtkWin::deliver(std::string_view body, GVariant* arguments) {
  if (!view_) {
    g_variant_unref(g_variant_ref_sink(arguments));
    return;
  }
  std::string code(body);
  webkit_web_view_call_async_javascript_function(view_, code.c_str(), -1, arguments, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void GtkWin::deliver_channel(std::uint64_t generation, std::uint64_t id, const std::string& json) {
  // A message for a page that has since been replaced is dropped.
  if (generation != generation_.load()) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "id", "d", double(id));
  g_variant_dict_insert(&dict, "payload", "s", json.c_str());
  deliver(kDeliverChannel, g_variant_dict_end(&dict));
}

void GtkWin::open(const WindowDescription& description, WebKitWebContext* context,
                  const std::vector<std::string>& scripts, const std::optional<RgbaImage>& icon,
                  bool automation) {
  self_ = shared_from_this();
  content_ = webkit_user_content_manager_new();
  for (const auto& script : scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(&GtkWin::on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(content_);  // the view holds it now
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  g_signal_connect(view_, "close", G_CALLBACK(&GtkWin::on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWin::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWin::on_load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, description.title.c_str());
  gtk_window_set_default_size(window, std::max(1, int(description.inner_size.width)),
                              std::max(1, int(description.inner_size.height)));
  if (description.min_size) {
    GdkGeometry hints{};
    hints.min_width = int(description.min_size->width);
    hints.min_height = int(description.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (description.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, description.resizable);
  gtk_window_set_decorated(window, description.decorated);
  gtk_window_set_keep_above(window, description.always_on_top);
  gtk_window_set_accept_focus(window, description.focusable);
  gtk_window_set_focus_on_map(window, description.focused && description.focusable);
  gtk_window_set_skip_taskbar_hint(window, description.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, description.skip_taskbar);
  if (icon && icon->valid()) {
    auto shown = set_icon(*icon);
    (void)shown;
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWin::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWin::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWin::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWin::on_focus_out), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkWin::on_scale), this);

  std::string page = description.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + page).c_str());
  if (description.visible) {
    if (description.focused) gtk_window_present(window);
    else gtk_widget_show(window_);
  }
}

void GtkWin::fire(WindowEvent& event) { app_.fire(*this, event); }

gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  auto keep = window->shared_from_this();
  WindowEvent event = WindowEvent::close_requested();
  window->fire(event);
  return event.close_prevented() ? TRUE : FALSE;
}

void GtkWin::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  auto keep = window->shared_from_this();
  if (window->content_) g_signal_handlers_disconnect_by_data(window->content_, window);
  if (window->view_) g_signal_handlers_disconnect_by_data(window->view_, window);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->content_ = nullptr;
  window->self_.reset();
  WindowEvent event = WindowEvent::destroyed();
  window->fire(event);
  window->app_.forget(window->label_);
}

gboolean GtkWin::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent event = WindowEvent::focused(true);
  static_cast<GtkWin*>(self)->fire(event);
  return FALSE;
}

gboolean GtkWin::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent event = WindowEvent::focused(false);
  static_cast<GtkWin*>(self)->fire(event);
  return FALSE;
}

void GtkWin::on_scale(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  if (!window->window_) return;
  WindowEvent event = WindowEvent::scale_factor_changed(gtk_widget_get_scale_factor(window->window_));
  window->fire(event);
}

void GtkWin::on_view_close(WebKitWebView*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  if (window->window_) gtk_widget_destroy(window->window_);
}

gboolean GtkWin::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Pages stay inside the asset scheme: no link, script or dropped file
    // takes a window anywhere else.
    if (!uri || !origin_of(uri).local) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void GtkWin::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWin*>(self)->generation_++;
}

gboolean GtkWin::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  if (!window->view_) return FALSE;
  auto text_of = [value](const char* name) -> std::optional<std::string> {
    if (!jsc_value_is_object(value)) return std::nullopt;
    JSCValue* member = jsc_value_object_get_property(value, name);
    std::optional<std::string> out;
    if (member && jsc_value_is_string(member)) {
      char* text = jsc_value_to_string(member);
      out = text;
      g_free(text);
    }
    if (member) g_object_unref(member);
    return out;
  };
  IncomingCall incoming;
  incoming.name = text_of("cmd").value_or("");
  if (auto raw = text_of("raw")) {
    incoming.body.raw = true;
    gsize length = 0;
    guchar* bytes = g_base64_decode(raw->c_str(), &length);
    incoming.body.bytes.assign(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
  } else if (auto args = text_of("args")) {
    incoming.body.json = std::move(*args);
  }
  const char* uri = webkit_web_view_get_uri(window->view_);
  incoming.page_address = uri ? uri : "";

  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
  GtkApp* app = &window->app_;
  Responder responder([app, js, held](bool ok, std::string json) {
    auto answer = [js, held, ok, json = std::move(json)] {
      if (ok) {
        JSCValue* result = jsc_value_new_string(js, json.c_str());
        webkit_script_message_reply_return_value(held, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(held, encode_rejection(json).c_str());
      }
      webkit_script_message_reply_unref(held);
      g_object_unref(js);
    };
    if (app->on_main_thread()) answer();
    else app->run_on_main(std::move(answer));
  });
  app->route(window->shared_from_this(), std::move(incoming), std::move(responder));
  return TRUE;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->handle_asset(request);
}

void GtkApp::handle_asset(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  Origin origin = origin_of(uri ? uri : "");
  AssetResponse response;
  if (!origin.local) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not found";
  } else if (!context_.assets) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + origin.address.substr(kAppOrigin.size());
  } else {
    std::string path = origin.address.substr(kAppOrigin.size());
    if (path.empty()) path = "/";
    response = context_.assets(path);
  }
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(response.body.size()));
  g_object_unref(stream);
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_cors = false;
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) has_cors = true;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!has_cors) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

#ifdef QUILLMAR_SHELL_TEST_HOOKS
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
#endif

bool GtkApp::set_up_web_context(bool automation) {
  automation_ = automation;
  if (folders_.local_data.empty()) {
    web_context_ = webkit_web_context_new();
  } else {
    std::string webview_cache = folders_.cache + "/webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", folders_.local_data.c_str(), "base-cache-directory", webview_cache.c_str(),
        nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  }
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  scripts_.clear();
  scripts_.emplace_back(page_script());
  for (const auto& script : context_.page_scripts) scripts_.push_back(script);
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&on_automation_started), this);
  }
#endif
  return web_context_ != nullptr;
}

#ifdef QUILLMAR_SHELL_TEST_HOOKS
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // The driver drives the main window: the first window of the context.
  for (const auto& label : app->window_labels()) {
    if (auto window = app->find(label); window && window->view()) return window->view();
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->identity().product_name.c_str());
  webkit_application_info_set_version(info, 0, 8, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_create_view), self);
}
#endif

// Hands second starts to the application; those that arrive while it is
// still being built wait for it.
struct HandOver {
  SecondStartCallback callback;
  std::mutex mutex;
  GtkApp* app = nullptr;
  std::vector<SecondStart> waiting;

  void deliver(SecondStart start) {
    std::lock_guard lock(mutex);
    if (!app) {
      if (waiting.size() < 64) waiting.push_back(std::move(start));
      return;
    }
    post(std::move(start));
  }
  void attach(GtkApp* target) {
    std::lock_guard lock(mutex);
    app = target;
    for (auto& start : waiting) post(std::move(start));
    waiting.clear();
  }
  void post(SecondStart start) {
    GtkApp* target = app;
    target->run_on_main([target, callback = callback, start = std::move(start)]() mutable {
      callback(*target, std::move(start.args), std::move(start.working_folder));
    });
  }
};

class GtkShellImpl final : public Shell {
 public:
  GtkShellImpl(std::unique_ptr<GtkApp> app, SetupHook setup) : app_(std::move(app)), setup_(std::move(setup)) {}
  App& app() override { return *app_; }
  [[noreturn]] void run() override { app_->run(std::move(setup_)); }

 private:
  std::unique_ptr<GtkApp> app_;
  SetupHook setup_;
};

}  // namespace

records::Result<std::unique_ptr<Shell>, std::string> build(Builder builder, ShellContext context,
                                                           std::vector<std::string> args) {
  auto [second_start, services, setup, listeners, handler] = builder.collected();

  auto env = process_environment();
  auto folders = resolve_folders(context.identity.identifier, env);
  if (!folders) {
    // The program still runs; the web view keeps its data where WebKit
    // keeps it by default, and the folders read as empty.
    std::fprintf(stderr,
                 "failed to resolve the app local data directory, the webview falls back to its default "
                 "data directory: %s\n",
                 std::string(message(folders.error())).c_str());
    folders = Folders{};
  }
  char exe[4096];
  ssize_t exe_length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (exe_length > 0) context.identity.executable.assign(exe, std::size_t(exe_length));

  // The second-start guard: before any display, window or log exists.
  std::unique_ptr<InstanceGuard> guard;
  auto guard_target = std::make_shared<HandOver>();
  if (second_start) {
    SecondStart mine;
    mine.args = args;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) mine.working_folder = cwd;
    auto folder = guard_folder(context.identity.identifier, env);
    records::Result<InstanceGuard::Outcome, GuardError> outcome = records::Err{GuardError::FolderUnusable};
    if (folder) {
      guard_target->callback = second_start;
      outcome = InstanceGuard::acquire(*folder, mine,
                                       [guard_target](SecondStart start) { guard_target->deliver(std::move(start)); });
    }
    if (!outcome && outcome.error() == GuardError::NoAnswer) {
      // A running copy holds the lock but does not answer: a second copy
      // beside it would share its files, so this one stops.
      return records::Err{std::string(message(outcome.error()))};
    }
    if (!outcome) {
      // Without the guard the program still runs; it just cannot hand over.
      std::fprintf(stderr, "%s: %s\n", context.identity.product_name.c_str(),
                   folder ? std::string(message(outcome.error())).c_str() : "no single-instance folder");
    } else if (std::holds_alternative<InstanceGuard::Forwarded>(*outcome)) {
      std::fflush(nullptr);
      std::exit(0);
    } else {
      guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*outcome));
    }
  }

  // X11 first (the alert pop-up needs placement and keep-above), Wayland
  // where no X server answers; the environment's choice wins.
  setenv("GDK_BACKEND", "x11,wayland", 0);
  if (!gtk_init_check(nullptr, nullptr)) return records::Err{std::string("cannot open the display")};

  bool automation = false;
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  for (const auto& arg : args) automation = automation || arg == "--automation";
#endif
  auto app = std::make_unique<GtkApp>(std::move(context), std::move(args), std::move(*folders),
                                      std::move(handler), std::move(listeners));
  if (!app->set_up_web_context(automation)) return records::Err{std::string("cannot create the web context")};
  guard_target->attach(app.get());
  app->keep_guard(std::move(guard));
  for (const auto& service : services) {
    if (auto done = service->set_up(*app); !done) return records::Err{service->name() + ": " + done.error()};
  }
  return std::unique_ptr<Shell>(new GtkShellImpl(std::move(app), std::move(setup)));
}

#ifdef QUILLMAR_SHELL_TEST_HOOKS
void evaluate_script(App& app, const std::string& label, const std::string& script,
                     std::function<void(bool ok, std::string text)> done) {
  app.run_on_main([&app, label, script, done = std::move(done)]() mutable {
    auto* gtk_app = static_cast<GtkApp*>(&app);
    auto window = gtk_app->find(label);
    if (!window || !window->view()) {
      done(false, std::string(message(ShellError::WindowGone)));
      return;
    }
    auto* holder = new std::function<void(bool, std::string)>(std::move(done));
    std::string body = "return JSON.stringify(await (async () => {" + script + "})());";
    webkit_web_view_call_async_javascript_function(
        window->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> callback(
              static_cast<std::function<void(bool, std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                   result, &error);
          if (!value) {
            std::string text = error ? error->message : "evaluation failed";
            if (error) g_error_free(error);
            (*callback)(false, text);
            return;
          }
          std::string text = "null";
          if (jsc_value_is_string(value)) {
            char* raw = jsc_value_to_string(value);
            text = raw;
            g_free(raw);
          }
          g_object_unref(value);
          (*callback)(true, text);
        },
        holder);
  });
}

void request_close(App& app, const std::string& label) {
  app.run_on_main([&app, label] {
    auto window = static_cast<GtkApp*>(&app)->find(label);
    if (window && window->widget()) gtk_window_close(GTK_WINDOW(window->widget()));
  });
}

std::vector<std::string> describe_windows(App& app) {
  std::vector<std::string> lines;
  auto* gtk_app = static_cast<GtkApp*>(&app);
  auto collect = [&] {
    for (const auto& label : gtk_app->window_labels()) {
      auto window = gtk_app->find(label);
      if (!window || !window->widget()) continue;
      const char* uri = window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
      lines.push_back(label + " visible=" + (gtk_widget_get_visible(window->widget()) ? "1" : "0") +
                      " focused=" + (gtk_window_is_active(GTK_WINDOW(window->widget())) ? "1" : "0") +
                      " uri=" + (uri ? uri : ""));
    }
  };
  if (app.on_main_thread()) collect();
  else if (!app.invoke_on_main_sync(collect)) lines.clear();
  return lines;
}
#endif

}  // namespace shell::gtk
