/*
 * Stands in for a folder dialog where there is no screen: each request gets the one answer fixed
 * beforehand. That answer is parsed from text, carried by a service into the picker it registers
 * with the app, and delivered from the main loop. Requests that are to stay unanswered wait in a
 * list shared through pending_, and are closed with an error when the picker is destroyed.
 */
#include "shell/headless/folder_dialogs.hpp"

#include <optional>
#include <utility>

namespace shell::headless {

// Text other than the two words is taken as a path without checking that the folder exists. A
// folder really called "none" can be given as "./none".
records::Result<FolderDialogAnswer, std::string> FolderDialogAnswer::read(std::string_view text) {
  if (text.empty()) return records::Err{std::string("a folder answer is a folder's path, none or drop")};
  if (text == "none") return FolderDialogAnswer{Kind::Dismissed, {}};
  if (text == "drop") return FolderDialogAnswer{Kind::Never, {}};
  return FolderDialogAnswer{Kind::Folder, std::string(text)};
}

HeadlessFolderPicker::HeadlessFolderPicker(App& app, FolderDialogAnswer answer, Opened opened)
    : app_(app), answer_(std::move(answer)), opened_(std::move(opened)), pending_(std::make_shared<Pending>()) {}

// The list is swapped out under the lock and the callbacks run after its release, so a callback
// does not run with the mutex held.
HeadlessFolderPicker::~HeadlessFolderPicker() {
  std::vector<services::FolderCallback> waiting;
  {
    std::lock_guard lock(pending_->mutex);
    waiting.swap(pending_->waiting);
  }
  for (auto& callback : waiting) callback(records::Err{services::PickerError::ClosedUnexpectedly});
}

void HeadlessFolderPicker::pick_folder(const std::string& title, services::FolderCallback on_answer) {
  // The dialog's work holds what it needs by value: the main loop may run it
  // after the picker is gone (its dialogs were then closed already).
  std::weak_ptr<Pending> pending = pending_;
  app_.run_on_main([pending, answer = answer_, opened = opened_, title, on_answer = std::move(on_answer)]() mutable {
    auto open = pending.lock();
    // The picker holds the lasting reference to Pending, so a failed lock means that it has been
    // destroyed.
    if (!open) {
      on_answer(records::Err{services::PickerError::ClosedUnexpectedly});
      return;
    }
    // Reported for every kind of answer, before the answer itself is given.
    if (opened) opened(title);
    switch (answer.kind) {
      case FolderDialogAnswer::Kind::Folder: on_answer(std::optional<std::string>(answer.folder)); return;
      // An empty optional is a successful answer without a folder, distinct from the error for a
      // closed dialog.
      case FolderDialogAnswer::Kind::Dismissed: on_answer(std::optional<std::string>()); return;
      case FolderDialogAnswer::Kind::Never: {
        std::lock_guard lock(open->mutex);
        open->waiting.push_back(std::move(on_answer));
        return;
      }
    }
  });
}

// Counts only requests left unanswered; the other kinds are answered at once and never enter the
// list.
std::size_t HeadlessFolderPicker::open_dialogs() const {
  std::lock_guard lock(pending_->mutex);
  return pending_->waiting.size();
}

namespace {

class FolderDialogService final : public Service {
 public:
  FolderDialogService(FolderDialogAnswer answer, HeadlessFolderPicker::Opened opened)
      : answer_(std::move(answer)), opened_(std::move(opened)) {}

  std::string name() const override { return "folder dialogs"; }

  records::Result<void, std::string> set_up(App& app) override {
    auto picker = std::make_shared<HeadlessFolderPicker>(app, answer_, opened_);
    if (!app.manage<services::FolderPicker>(std::move(picker))) {
      return records::Err{std::string("a folder picker is already registered")};
    }
    return {};
  }

 private:
  FolderDialogAnswer answer_;
  HeadlessFolderPicker::Opened opened_;
};

}  // namespace

std::shared_ptr<Service> folder_dialog_service(FolderDialogAnswer answer, HeadlessFolderPicker::Opened opened) {
  return std::make_shared<FolderDialogService>(std::move(answer), std::move(opened));
}

}  // namespace shell::headless
