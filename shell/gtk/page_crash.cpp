// A window whose page process died: WebKit leaves the last frame on screen
// and answers nothing. The window reloads the page once by itself and tells
// its listeners why (the program logs it); when the page dies again within a
// minute it asks the player with a native dialog whose Reload loads it anew.
#include <chrono>

#include "shell/gtk/gtk_window.hpp"

namespace shell::gtk {

namespace {

constexpr int reload_response = 1;

std::string reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded the memory limit";
    default: return "ended";
  }
}

}  // namespace

void GtkWin::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<GtkWin*>(self);
  // Ended on purpose (the view going away): nothing to mend.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !window->view_) return;
  auto keep = window->shared_from_this();
  const auto step = window->crashes_.on_crash(std::chrono::steady_clock::now());
  WindowEvent event = WindowEvent::page_crashed(reason_text(reason), step == PageCrashStep::Reload);
  window->fire(event);
  if (step == PageCrashStep::Reload) {
    webkit_web_view_reload(view);
  } else {
    window->ask_to_reload();
  }
}

void GtkWin::ask_to_reload() {
  if (!window_ || crash_dialog_) return;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "The window stopped working");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Its page stopped twice within a minute, so Quillmar did not reload it again by itself. "
      "Reload it to carry on; the log says why it stopped.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillmar: the window stopped working");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CLOSE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Reload", reload_response);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), reload_response);
  crash_dialog_ = dialog;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer self) {
                     auto* window = static_cast<GtkWin*>(self);
                     if (response == reload_response && window->view_) webkit_web_view_reload(window->view_);
                     gtk_widget_destroy(GTK_WIDGET(shown));
                   }),
                   this);
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkWin*>(self)->crash_dialog_ = nullptr; }),
                   this);
  gtk_widget_show(dialog);
}

}  // namespace shell::gtk
