// Folder dialogs without a display: every dialog of a run gets the same
// answer, given up front (a folder, a dismissal, or an answer that never
// comes), and whoever runs the shell is told each dialog's title as it opens.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/services/folder_picker.hpp"

namespace shell::headless {

struct FolderDialogAnswer {
  enum class Kind {
    Folder,     // the player chose `folder`
    Dismissed,  // the player closed the dialog without choosing
    Never,      // the dialog stays open: no answer comes while the picker lives
  };
  Kind kind = Kind::Dismissed;
  std::string folder;

  // "none" (dismissed), "drop" (never) or the folder's path; an empty text
  // is refused.
  static records::Result<FolderDialogAnswer, std::string> read(std::string_view text);
};

class HeadlessFolderPicker final : public services::FolderPicker {
 public:
  // Told, on the main thread, of each dialog's title as it opens.
  using Opened = std::function<void(const std::string& title)>;

  HeadlessFolderPicker(App& app, FolderDialogAnswer answer, Opened opened = {});
  // The dialogs still open answer closed_unexpectedly, as a dialog that goes
  // away unanswered does.
  ~HeadlessFolderPicker() override;
  HeadlessFolderPicker(const HeadlessFolderPicker&) = delete;
  HeadlessFolderPicker& operator=(const HeadlessFolderPicker&) = delete;

  // Any thread; the dialog opens, and is answered, on the main loop.
  void pick_folder(const std::string& title, services::FolderCallback on_answer) override;

  // How many dialogs are open and waiting for an answer that never comes.
  std::size_t open_dialogs() const;

 private:
  struct Pending {
    std::mutex mutex;
    std::vector<services::FolderCallback> waiting;
  };
  App& app_;
  FolderDialogAnswer answer_;
  Opened opened_;
  std::shared_ptr<Pending> pending_;
};

// The dialog service of the headless shell: registers a HeadlessFolderPicker
// with `answer` as the application's FolderPicker when the shell is built.
std::shared_ptr<Service> folder_dialog_service(FolderDialogAnswer answer, HeadlessFolderPicker::Opened opened = {});

}  // namespace shell::headless
