// The test build's hooks on the GTK shell: the WebDriver automation session
// (built with QUILLMAR_SHELL_AUTOMATION, which the test hooks include),
// script evaluation in a window, a close request and the window listing
// (built only with QUILLMAR_SHELL_TEST_HOOKS).
#ifdef QUILLMAR_SHELL_AUTOMATION

#include <memory>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {

namespace {

// Answers the session's request for a view with one that already exists; windows without a view
// are passed over, and null is returned when none has one.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // The driver drives the main window: the first window of the context.
  for (const auto& label : app->window_labels()) {
    if (auto window = app->find(label); window && window->view()) return window->view();
  }
  return nullptr;
}

}  // namespace

// `self` must be the `GtkApp`, since this handler and the one it connects both cast it back.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->identity().product_name.c_str());
  webkit_application_info_set_version(info, 0, 8, 0);
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference to the info, so this one is given up.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_create_view), self);
}

#ifdef QUILLMAR_SHELL_TEST_HOOKS

// Queues the work and returns; `done` is called later on the main thread, with the result as JSON
// text or with false and an error text. `app` is captured by reference and must outlive the queued
// work.
void evaluate_script(App& app, const std::string& label, const std::string& script,
                     std::function<void(bool ok, std::string text)> done) {
  app.run_on_main([&app, label, script, done = std::move(done)]() mutable {
    auto* gtk_app = static_cast<GtkApp*>(&app);
    auto window = gtk_app->find(label);
    if (!window || !window->view()) {
      done(false, std::string(message(ShellError::WindowGone)));
      return;
    }
    // The C callback carries only a bare pointer, so the function moves to the heap. The
    // `unique_ptr` in the callback takes it back and frees it on each way out.
    auto* holder = new std::function<void(bool, std::string)>(std::move(done));
    // The script becomes the body of an async function: it may use `await` and must use `return`
    // to give a value. `return 1 + 1;` arrives as the text "2".
    std::string body = "return JSON.stringify(await (async () => {" + script + "})());";
    webkit_web_view_call_async_javascript_function(
        window->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> callback(
              static_cast<std::function<void(bool, std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string text = error ? error->message : "evaluation failed";
            if (error) g_error_free(error);
            (*callback)(false, text);
            return;
          }
          std::string text = "null";
          // A script that returns nothing makes `JSON.stringify` give undefined, which is not a
          // string, so the text stays "null".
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
    // Asks for the close as the title bar's button would, so close handlers still run, unlike
    // destroying the widget. An unknown label is ignored.
    if (window && window->widget()) gtk_window_close(GTK_WINDOW(window->widget()));
  });
}

// Gives lines such as "main visible=1 focused=0 uri=", where the address is empty when the window
// has no view or nothing is loaded. Windows without a widget are left out.
std::vector<std::string> describe_windows(App& app) {
  std::vector<std::string> lines;
  auto* gtk_app = static_cast<GtkApp*>(&app);
  auto collect = [&] {
    for (const auto& label : gtk_app->window_labels()) {
      auto window = gtk_app->find(label);
      if (!window || !window->widget()) continue;
      const char* uri = window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
      lines.push_back(label + " visible=" + (gtk_widget_get_visible(window->widget()) ? "1" : "0") + " focused=" +
                      (gtk_window_is_active(GTK_WINDOW(window->widget())) ? "1" : "0") + " uri=" + (uri ? uri : ""));
    }
  };
  // The synchronous call refuses the main thread, so there `collect` runs directly. Elsewhere the
  // wait keeps `lines` alive while it is being filled, and a failed wait gives an empty list.
  if (app.on_main_thread())
    collect();
  else if (!app.invoke_on_main_sync(collect))
    lines.clear();
  return lines;
}

#endif  // QUILLMAR_SHELL_TEST_HOOKS

}  // namespace shell::gtk

#endif  // QUILLMAR_SHELL_AUTOMATION
