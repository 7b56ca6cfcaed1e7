// The folder picker as a GtkFileChooserNative (the desktop portal's dialog
// where one is in use, else GTK's own), made on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "shell/services/folder_picker.hpp"

namespace shell::services {

class GtkFolderPicker final : public FolderPicker {
 public:
  // Build on the main thread: dialogs are made on the main context that is
  // the thread's default at construction.
  GtkFolderPicker();
  // Closes every dialog still open; their callbacks get closed_unexpectedly.
  ~GtkFolderPicker() override;
  GtkFolderPicker(const GtkFolderPicker&) = delete;
  GtkFolderPicker& operator=(const GtkFolderPicker&) = delete;

  void pick_folder(const std::string& title, FolderCallback on_answer) override;

  // The dialogs now open, oldest first; for tests that answer them.
  std::vector<GtkFileChooserNative*> open_dialogs() const;

  struct Tracker;

 private:
  GMainContext* context_;
  std::shared_ptr<Tracker> tracker_;
};

}  // namespace shell::services
