#include "shell/gtk/services/gtk_folder_picker.hpp"

#include <algorithm>
#include <utility>

namespace shell::services {

struct GtkFolderPicker::Tracker {
  std::vector<GtkFileChooserNative*> open;
};

namespace {

// One open dialog; answers its callback once, with closed_unexpectedly when
// it is destroyed without an answer.
struct Request {
  std::string title;
  FolderCallback callback;
  std::shared_ptr<GtkFolderPicker::Tracker> tracker;
  bool answered = false;
  bool holds_ref = false;

  ~Request() { answer(records::Err{PickerError::ClosedUnexpectedly}); }

  void answer(FolderAnswer value) {
    if (answered) return;
    answered = true;
    auto handler = std::move(callback);
    if (handler) handler(std::move(value));
  }
};

gboolean unref_later(gpointer object) {
  g_object_unref(object);
  return G_SOURCE_REMOVE;
}

// The dialog object is going away (destroyed or finalised).
void on_gone(gpointer data, GObject* where) {
  auto* request = static_cast<Request*>(data);
  std::erase(request->tracker->open, reinterpret_cast<GtkFileChooserNative*>(where));
  const bool unref = request->holds_ref;
  delete request;
  // Destroyed while still referenced by us: let go once the destroy is over.
  if (unref) g_idle_add(&unref_later, where);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<Request*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    request->answer(path != nullptr ? std::optional<std::string>(path) : std::nullopt);
  } else {
    request->answer(std::optional<std::string>{});
  }
  if (request->holds_ref) {
    request->holds_ref = false;
    // May finalise the dialog, which deletes the request.
    g_object_unref(dialog);
  }
}

gboolean open_on_main(gpointer data) {
  auto* request = static_cast<Request*>(data);
  g_autofree gchar* title = g_utf8_make_valid(request->title.c_str(), -1);
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
  request->holds_ref = true;
  request->tracker->open.push_back(native);
  g_signal_connect(native, "response", G_CALLBACK(&on_response), request);
  g_object_weak_ref(G_OBJECT(native), &on_gone, request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkFolderPicker::GtkFolderPicker()
    : context_(g_main_context_ref_thread_default()), tracker_(std::make_shared<Tracker>()) {}

GtkFolderPicker::~GtkFolderPicker() {
  // Destroying a dialog removes it from the list; work on a copy.
  const auto open = tracker_->open;
  for (GtkFileChooserNative* native : open) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
  g_main_context_unref(context_);
}

void GtkFolderPicker::pick_folder(const std::string& title, FolderCallback on_answer) {
  auto* request = new Request{title, std::move(on_answer), tracker_};
  g_main_context_invoke(context_, &open_on_main, request);
}

std::vector<GtkFileChooserNative*> GtkFolderPicker::open_dialogs() const { return tracker_->open; }

}  // namespace shell::services
