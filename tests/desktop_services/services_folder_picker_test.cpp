// The folder picker, answered through GTK's own chooser dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/services/gtk_folder_picker.hpp"
#include "tests/desktop_services/bus_fixture.hpp"

namespace shell::services {
namespace {

using services_test::run_until;

// The chooser dialog that the native dialog shows (GTK's own where no
// portal is in use).
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  // The list belongs to the caller but its widgets do not, so just the list is freed. With several
  // visible choosers the last one listed is returned.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* each = toplevels; each != nullptr; each = each->next) {
    auto* widget = GTK_WIDGET(each->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(toplevels);
  return found;
}

// Collects answers in order of arrival, with the thread each came on. The callback captures this,
// so the object must stay in place for as long as a callback can still run.
struct Answers {
  std::vector<FolderAnswer> list;
  std::vector<std::thread::id> threads;
  FolderCallback callback() {
    return [this](FolderAnswer answer) {
      list.push_back(std::move(answer));
      threads.push_back(std::this_thread::get_id());
    };
  }
};

TEST(ServicesFolderPicker, AnswersTheChosenFolder) {
  const std::filesystem::path chosen = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "MOHAA";
  std::filesystem::create_directories(chosen);
  GtkFolderPicker picker;
  Answers answers;
  picker.pick_folder("Select your Allied Assault game folder", answers.callback());
  ASSERT_TRUE(run_until([&] { return shown_chooser() != nullptr; }));
  ASSERT_EQ(picker.open_dialogs().size(), 1u);
  // The native dialog carries the title and action, while the widget from shown_chooser() is what
  // the user would see and answer. The test checks the first and operates the second.
  auto* native = picker.open_dialogs().front();
  EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native)), "Select your Allied Assault game folder");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(native)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(native)));

  GtkWidget* dialog = shown_chooser();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chosen.c_str());
  // The chooser takes the folder once it has looked it up, which a loaded
  // machine may delay; answering before would accept no folder at all.
  ASSERT_TRUE(run_until(
      [&] {
        g_autofree gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        return current != nullptr && chosen == current;
      },
      10000));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until([&] { return !answers.list.empty(); }));
  ASSERT_EQ(answers.list.size(), 1u);
  // An answer has two layers: the outer result tells a reported choice from a failure, and the
  // inner optional is empty on cancel. That is why the path takes two dereferences.
  ASSERT_TRUE(answers.list[0]);
  ASSERT_TRUE(answers.list[0]->has_value());
  EXPECT_EQ(**answers.list[0], chosen.string());
  EXPECT_TRUE(picker.open_dialogs().empty());
}

TEST(ServicesFolderPicker, CancelAnswersNoneFromAnyThread) {
  GtkFolderPicker picker;
  Answers answers;
  // The main thread is blocked in join() and runs no main loop, so pick_folder must return without
  // waiting for the dialog. The chooser appears once run_until iterates the context.
  std::thread([&] { picker.pick_folder("Choose where to put the writable game copy", answers.callback()); }).join();
  ASSERT_TRUE(run_until([&] { return shown_chooser() != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(shown_chooser()), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return !answers.list.empty(); }));
  ASSERT_TRUE(answers.list[0]);
  EXPECT_FALSE(answers.list[0]->has_value());
  // The request came from another thread, yet the answer arrives on the one that runs the main
  // loop.
  EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
}

TEST(ServicesFolderPicker, ADialogGoneUnansweredReportsItOnce) {
  // Declared outside the block so that it outlives the picker, whose destruction delivers the
  // second answer.
  Answers answers;
  {
    GtkFolderPicker picker;
    picker.pick_folder("first", answers.callback());
    picker.pick_folder("second", answers.callback());
    ASSERT_TRUE(run_until([&] { return picker.open_dialogs().size() == 2; }));
    // One chooser destroyed under the picker, the other with the picker.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(picker.open_dialogs().front()));
    // No main loop iteration happens in between, so the first report must arrive during the
    // destroy call itself.
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(picker.open_dialogs().size(), 1u);
  }
  // The condition is never true, so this simply runs the loop for 50 ms, giving a wrongly repeated
  // report time to show up as a third answer.
  run_until([] { return false; }, 50);
  ASSERT_EQ(answers.list.size(), 2u);
  for (const auto& answer : answers.list) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(message(answer.error()), "the folder picker closed unexpectedly");
  }
}

}  // namespace
}  // namespace shell::services
