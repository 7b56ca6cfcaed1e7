// The folder picker: one folder, chosen by the player in the desktop's own
// dialog, answered once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace shell::services {

enum class PickerError { ClosedUnexpectedly };

std::string_view message(PickerError error);

// The chosen folder's path as the file system spells it, none when the
// player closed the dialog without choosing, or the error when the dialog
// went away unanswered.
using FolderAnswer = records::Result<std::optional<std::string>, PickerError>;
using FolderCallback = std::function<void(FolderAnswer)>;

// The shell's dialog service registers its picker as the application's
// state of this type (`app.state<FolderPicker>()`); commands find it there.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Callable from any thread; the callback runs exactly once, on the main loop.
  virtual void pick_folder(const std::string& title, FolderCallback on_answer) = 0;
};

}  // namespace shell::services
