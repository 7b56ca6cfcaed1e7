/*
 * Runs one GTK window with a WebKit view inside it and carries traffic between its page and the
 * application. Calls from other threads pass through on_main, which does the work on the main
 * thread and waits; GTK and WebKit signals come back through static handlers that receive the
 * object as a raw pointer. open builds the widgets, connects the handlers and starts the page, and
 * must come before the other window operations can succeed. on_destroy clears window_, view_ and
 * content_, so later operations report WindowGone. Page messages become an IncomingCall for the
 * application's route, and their answers return through a Responder.
 */
#include "shell/gtk/gtk_window.hpp"

#include <algorithm>
#include <optional>

#include "shell/access.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/json_text.hpp"
#include "shell/page_script.hpp"

namespace shell::gtk {

namespace {

// GDK gives these rectangles in application pixels, not device pixels: a 3840 by 2160 screen at
// scale factor 2 reads as 1920 by 1080. The work area leaves out panels and docks where the
// desktop reports them. A monitor without a model name leaves out.name as it started.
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

}  // namespace

App& GtkWin::app() { return app_; }

// Runs fn on the main thread and returns its result to the calling thread. fn has to return a
// Result with ShellError, because a failed hand-over is reported in that same type.
template <class F>
auto GtkWin::on_main(F fn) -> decltype(fn()) {
  // On the main thread fn runs at once; waiting here would be waiting for work this same thread
  // has to do.
  if (app_.on_main_thread()) return fn();
  // The optional holds no result until fn has run. The lambda may capture by reference because
  // this frame stays in place until the synchronous call returns.
  std::optional<decltype(fn())> out;
  auto done = app_.invoke_on_main_sync([&] { out.emplace(fn()); });
  if (!done) return records::Err{done.error()};
  return std::move(*out);
}

// Goes through the application by label and returns its result; window_ is not checked here and no
// thread is switched here.
records::Result<void, ShellError> GtkWin::emit(std::string event, std::string json) {
  return app_.emit_to(label_, std::move(event), std::move(json));
}

records::Result<void, ShellError> GtkWin::show() {
  return on_main([this]() -> records::Result<void, ShellError> {
    // The check sits inside the lambda because on_destroy clears window_ on the main thread; a
    // test made before the switch could be out of date when the work runs. The other window
    // operations follow the same pattern.
    if (!window_) return records::Err{ShellError::WindowGone};
    gtk_widget_show(window_);
    return {};
  });
}

// The widget and its page stay in place, so a later show brings back the same page without loading
// it again.
records::Result<void, ShellError> GtkWin::hide() {
  return on_main([this]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    gtk_widget_hide(window_);
    return {};
  });
}

records::Result<void, ShellError> GtkWin::unminimize() {
  return on_main([this]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

records::Result<void, ShellError> GtkWin::set_focus() {
  return on_main([this]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // Presenting also shows a hidden window and restores a minimised one, so no separate show is
    // needed first.
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  });
}

records::Result<void, ShellError> GtkWin::destroy() {
  return on_main([this]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // This emits "destroy" before it returns, so on_destroy has already run by then. No
    // "delete-event" is sent, so listeners get no close request and cannot keep the window.
    gtk_widget_destroy(window_);
    return {};
  });
}

records::Result<bool, ShellError> GtkWin::is_visible() {
  return on_main([this]() -> records::Result<bool, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // This is the widget's visible flag, not whether the user can see it: a minimised or covered
    // window still reads as true.
    return bool(gtk_widget_get_visible(window_));
  });
}

records::Result<double, ShellError> GtkWin::scale_factor() {
  return on_main([this]() -> records::Result<double, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // GTK 3 gives whole scale factors here, such as 1 or 2, widened to double.
    return double(gtk_widget_get_scale_factor(window_));
  });
}

records::Result<void, ShellError> GtkWin::set_icon(const RgbaImage& icon) {
  // An invalid image is refused before the thread switch and before its sizes are used for the row
  // length below.
  if (!icon.valid()) return records::Err{ShellError::InvalidIcon};
  // Capturing the icon by reference is enough, since on_main does not return until the lambda has
  // finished or could not be run.
  return on_main([this, &icon]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // g_bytes_new copies the pixels, so the icon does not depend on the caller's buffer
    // afterwards. The row length is four bytes per pixel: a 32 by 32 image has rows of 128 bytes
    // and 4096 bytes in total.
    GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                                  int(icon.width * 4));
    // The pixbuf keeps its own reference to the bytes, as the window later does to the pixbuf, so
    // both local references are dropped.
    g_bytes_unref(bytes);
    if (!pixbuf) return records::Err{ShellError::InvalidIcon};
    // Where the window manager shows no icons this is simply not shown.
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
    return {};
  });
}

records::Result<void, ShellError> GtkWin::set_inner_size(Size size) {
  return on_main([this, size]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // Fractions are cut off and the result is raised to at least 1, because GTK wants positive
    // sizes: 320.9 becomes 320, and 0.4 becomes 0 and then 1.
    const int width = std::max(1, int(size.width));
    const int height = std::max(1, int(size.height));
    // The hints have to change before the resize. A window fixed at 400 by 300 and asked for 400
    // by 500 would otherwise still be held to its old maximum height of 300.
    if (fixed_size_) fix_size(width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    return {};
  });
}

// Makes the smallest and largest allowed size equal. The call replaces hints set earlier on the
// window, so a separate minimum size does not survive it. window_ must exist.
void GtkWin::fix_size(int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

records::Result<void, ShellError> GtkWin::set_position(Position position) {
  return on_main([this, position]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // Coordinates are cut towards zero. Success means the request was made, not that the window
    // moved: the window manager may place it elsewhere, and Wayland lets no client position its
    // own toplevel windows.
    gtk_window_move(GTK_WINDOW(window_), int(position.x), int(position.y));
    return {};
  });
}

records::Result<Position, ShellError> GtkWin::cursor_position() {
  // The pointer belongs to the display, not to this window, so the call also works after the
  // window is gone. A missing display, seat or pointer ends in the same NoDisplay error.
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

records::Result<Monitor, ShellError> GtkWin::monitor_from_point(Position point) {
  return on_main([point]() -> records::Result<Monitor, ShellError> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return records::Err{ShellError::NoDisplay};
    // For a point outside the monitors GDK picks a nearby one, so NoMonitor does not mean that the
    // point lay off screen.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, int(point.x), int(point.y));
    if (!monitor) return records::Err{ShellError::NoMonitor};
    return describe_monitor(monitor);
  });
}

records::Result<Monitor, ShellError> GtkWin::primary_monitor() {
  return on_main([]() -> records::Result<Monitor, ShellError> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return records::Err{ShellError::NoDisplay};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some desktops name no primary monitor, as is usual on Wayland; the first one in GDK's list
    // then stands in. NoMonitor is left for a display that yields neither.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return records::Err{ShellError::NoMonitor};
    return describe_monitor(monitor);
  });
}

records::Result<void, ShellError> GtkWin::request_user_attention(std::optional<AttentionLevel> level) {
  return on_main([this, level]() -> records::Result<void, ShellError> {
    if (!window_) return records::Err{ShellError::WindowGone};
    // GTK's hint is just on or off, so whichever level is given turns it on, and an empty level
    // clears it.
    gtk_window_set_urgency_hint(GTK_WINDOW(window_), level.has_value());
    return {};
  });
}

void GtkWin::deliver(std::string_view body, GVariant* arguments) {
  // The engine reads the arguments during the call and takes no reference
  // to them, not even to a floating one: this call owns them (a floating
  // value is sunk, a caller's reference joined by one of ours) and lets
  // them go once the engine has read them.
  g_autoptr(GVariant) owned = arguments ? g_variant_ref_sink(arguments) : nullptr;
  // The test comes after ownership is taken, so the arguments are released even when there is no
  // view left to run the script.
  if (!view_) return;
  std::string code(body);
  webkit_web_view_call_async_javascript_function(view_, code.c_str(), -1, owned, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

// The generation is the page's number, raised by on_load_changed when a new page is committed. A
// channel opened under generation 1 falls silent once a reload has made it 2, so a new page cannot
// receive its predecessor's messages.
void GtkWin::deliver_channel(std::uint64_t generation, std::uint64_t id, const std::string& json) {
  // A message for a page that has since been replaced is dropped.
  if (generation != generation_.load()) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The id travels as a double, JavaScript's number type, which is exact for whole numbers up to
  // 2^53. g_variant_dict_end returns a floating value, which deliver takes over.
  g_variant_dict_insert(&dict, "id", "d", double(id));
  g_variant_dict_insert(&dict, "payload", "s", json.c_str());
  deliver(deliver_channel_script, g_variant_dict_end(&dict));
}

// Builds the window in dependency order: page scripts and message handler, then the view, then the
// window around it, then the load. It works on GTK objects directly, so it belongs on the main
// thread.
void GtkWin::open(const WindowDescription& description, WebKitWebContext* context,
                  const std::vector<std::string>& scripts, const std::optional<RgbaImage>& icon, bool automation,
                  WebKitWebView* related) {
  // The object owns itself while its GTK window exists, because the signal handlers hold just a
  // raw pointer to it. on_destroy breaks this cycle. A shared_ptr must already own the object, or
  // shared_from_this throws.
  self_ = shared_from_this();
  content_ = webkit_user_content_manager_new();
  // Added before the load, these scripts run at document start, ahead of the page's own, and in
  // the top frame but not in embedded ones.
  for (const auto& script : scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  std::string handler(message_handler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  // The signal detail after "::" limits on_message to messages sent to this handler name.
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(&GtkWin::on_message), this);

  // A related view takes its web context from the other view, so the context argument is not used
  // in this branch.
  if (related != nullptr) {
    // One page process for both: a second process would cost as much memory
    // as the main page's.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content_, "is-controlled-by-automation", automation, nullptr));
  } else {
    // These properties can be set just at construction, hence g_object_new with the full list.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                         "is-controlled-by-automation", automation, nullptr));
  }
  g_object_unref(content_);  // the view holds it now
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (description.plays_sound_unprompted) webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  g_signal_connect(view_, "close", G_CALLBACK(&GtkWin::on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWin::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWin::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWin::on_web_process_terminated), this);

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
  // A window the user may not resize keeps a minimum and a maximum size
  // equal to its size (the window manager then offers no resizing), so that
  // the program itself can still make it larger or smaller.
  fixed_size_ = !description.resizable;
  // For a fixed window this replaces the minimum size set above; its inner size then serves as
  // both limits.
  if (fixed_size_) {
    fix_size(std::max(1, int(description.inner_size.width)), std::max(1, int(description.inner_size.height)));
  }
  gtk_window_set_decorated(window, description.decorated);
  gtk_window_set_keep_above(window, description.always_on_top);
  gtk_window_set_accept_focus(window, description.focusable);
  // A window that cannot take focus must not ask for it when it appears, so both flags are needed.
  gtk_window_set_focus_on_map(window, description.focused && description.focusable);
  gtk_window_set_skip_taskbar_hint(window, description.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, description.skip_taskbar || description.notification);
  if (description.notification) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  // An icon is optional decoration, so a failure to set it does not stop the window from opening.
  if (icon && icon->valid()) {
    auto shown = set_icon(*icon);
    (void)shown;
  }
  // The container takes over the view's floating reference, so the window now holds the view. The
  // view is shown separately because gtk_widget_show on the window does not reach its children.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  // Connected before the window is shown at the end, so that the first "map-event" is not missed.
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWin::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWin::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWin::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWin::on_focus_out), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkWin::on_scale), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkWin::on_map), this);

  // Leading slashes are removed so that exactly one stands after the origin: "/a.html" and
  // "a.html" give the same address, and an empty page gives the origin followed by "/".
  std::string page = description.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  webkit_web_view_load_uri(view_, (std::string(app_origin) + "/" + page).c_str());
  // The load has already been started, so a window that opens hidden still prepares its page.
  // Presenting asks for focus, while a plain show leaves that to the window manager.
  if (description.visible) {
    if (description.focused)
      gtk_window_present(window);
    else
      gtk_widget_show(window_);
  }
}

void GtkWin::fire(WindowEvent& event) { app_.fire(*this, event); }

gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  // A listener may destroy the window while it handles the event, which drops self_; this
  // reference keeps the object alive until the handler returns.
  auto keep = window->shared_from_this();
  WindowEvent event = WindowEvent::close_requested();
  window->fire(event);
  // TRUE stops GTK here and the window stays. FALSE lets GTK's default go on to destroy it, which
  // leads to on_destroy.
  return event.close_prevented() ? TRUE : FALSE;
}

void GtkWin::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  // Resetting self_ and forgetting the label below may release the last other owners, so this
  // reference has to last to the end of the function.
  auto keep = window->shared_from_this();
  if (window->crash_dialog_) gtk_widget_destroy(window->crash_dialog_);
  // The view and content manager can outlive the window, for instance while a script call is
  // pending, and their handlers carry a raw pointer to this object. They are disconnected while
  // the pointers are still known.
  if (window->content_) g_signal_handlers_disconnect_by_data(window->content_, window);
  if (window->view_) g_signal_handlers_disconnect_by_data(window->view_, window);
  // Cleared before the event is fired, so a listener that calls back into this window gets
  // WindowGone instead of reaching a dying widget.
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->content_ = nullptr;
  window->self_.reset();
  WindowEvent event = WindowEvent::destroyed();
  window->fire(event);
  // Forgetting comes last because the last window ends the loop; the listeners have heard of the
  // destruction by then.
  window->app_.forget(window->label_);
}

gboolean GtkWin::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent event = WindowEvent::focused(true);
  static_cast<GtkWin*>(self)->fire(event);
  // FALSE lets GTK's own focus handling continue, here as in on_focus_out.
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

// Reached when the page closes itself, as with window.close(). It destroys the window directly, so
// unlike the close button it raises no close request that a listener could prevent.
void GtkWin::on_view_close(WebKitWebView*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  if (window->window_) gtk_widget_destroy(window->window_);
}

gboolean GtkWin::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  // Requests for a new window, from window.open or a link with a blank target, are ignored. TRUE
  // tells WebKit that the decision has been made.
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
  // FALSE leaves the decision to WebKit's default, which covers local navigation and response
  // decisions.
  return FALSE;
}

void GtkWin::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  // Commit is the moment the new page takes the old one's place. Until then the old page is still
  // there and may receive its channel messages.
  if (event == WEBKIT_LOAD_COMMITTED) window->generation_++;
  if (event == WEBKIT_LOAD_FINISHED) window->watch_first_frame();
}

gboolean GtkWin::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  auto keep = window->shared_from_this();
  WindowEvent event = WindowEvent::mapped();
  window->fire(event);
  return FALSE;
}

void GtkWin::watch_first_frame() {
  // Two animation frames after the load: the first runs before the frame
  // that shows the loaded page is drawn, the second once it has been. A
  // hidden window draws no frame until it is shown.
  static constexpr char frames[] =
      "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";
  // The answer may come after the window is gone; the pointer it carries
  // does not keep the window alive.
  auto* watcher = new std::weak_ptr<GtkWin>(weak_from_this());
  webkit_web_view_call_async_javascript_function(
      view_, frames, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back the heap-allocated weak pointer first, so it is freed on the early returns as
        // well.
        std::unique_ptr<std::weak_ptr<GtkWin>> watched(static_cast<std::weak_ptr<GtkWin>*>(data));
        GError* error = nullptr;
        // The value itself is of no interest; finishing the call tells whether both frames came.
        // On an error, such as a page that went away meanwhile, no painted event is sent.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) {
          g_error_free(error);
          return;
        }
        auto window = watched->lock();
        // Another owner can keep the object alive after its window is destroyed, so a successful
        // lock is not enough and view_ is tested too.
        if (!window || !window->view_) return;
        WindowEvent event = WindowEvent::page_painted();
        window->fire(event);
      },
      watcher);
}

// Turns a page's message into an IncomingCall and a Responder that can answer later. FALSE means
// the message was not handled; TRUE promises WebKit a reply through the object it passed in.
gboolean GtkWin::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  if (!window->view_) return FALSE;
  // Yields nothing when the message is no object or the member is missing or not a string. So
  // "args" has to arrive as JSON text; a plain object there would read as absent.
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
  // "raw" carries base64 text and wins if "args" is present as well. The decoded length is kept
  // because the bytes may contain zeros: "AQID" gives the three bytes 1, 2 and 3.
  if (auto raw = text_of("raw")) {
    incoming.body.raw = true;
    gsize length = 0;
    guchar* bytes = g_base64_decode(raw->c_str(), &length);
    incoming.body.bytes.assign(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
  } else if (auto args = text_of("args")) {
    incoming.body.json = std::move(*args);
  }
  // The address is asked of the view, not read from the message, so it is the engine's account of
  // the page and not the page's own.
  const char* uri = webkit_web_view_get_uri(window->view_);
  incoming.page_address = uri ? uri : "";

  // WebKit lends the context and the reply for the length of this handler. The added references
  // let the answer come after it has returned.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
  GtkApp* app = &window->app_;
  // May be called from any thread, but once at most: answering gives up both references taken
  // above. It holds the application and not the window, so it needs no live window to answer.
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
    // JavaScript values are made on the main thread, so an answer from a worker thread is queued
    // there.
    if (app->on_main_thread())
      answer();
    else
      app->run_on_main(std::move(answer));
  });
  // The shared pointer keeps the window object alive for as long as the routed call holds it, even
  // if the window is destroyed meanwhile.
  app->route(window->shared_from_this(), std::move(incoming), std::move(responder));
  return TRUE;
}

}  // namespace shell::gtk
