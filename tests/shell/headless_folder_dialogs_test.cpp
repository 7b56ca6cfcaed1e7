// The headless shell's folder dialogs: the dialog service registers the
// picker commands find, and every dialog gets the run's one answer.
#include <gtest/gtest.h>

#include <thread>

#include "shell/headless/folder_dialogs.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

using shell::headless::FolderDialogAnswer;
using shell::headless::HeadlessFolderPicker;
using shell::headless::HeadlessShell;
using shell::services::FolderAnswer;
using shell::services::FolderPicker;

TEST(HeadlessFolderDialogs, EveryDialogGetsTheRunsAnswer) {
  struct Case {
    const char* option;
    // What the one dialog answers while the shell lives: a folder, null, or
    // nothing at all.
    std::optional<std::optional<std::string>> answered;
  };
  const Case cases[] = {
      {"/games/Medal of Honor", std::optional<std::string>("/games/Medal of Honor")},
      {"none", std::optional<std::string>()},
      {"drop", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto answer = FolderDialogAnswer::read(c.option);
    ASSERT_TRUE(answer);
    std::vector<std::string> titles;
    std::vector<FolderAnswer> answers;
    {
      shell::Builder builder;
      builder.service(shell::headless::folder_dialog_service(
          *answer, [&titles](const std::string& title) { titles.push_back(title); }));
      shell::ShellContext context;
      context.windows.push_back({.label = "main", .page = "index.html"});
      auto built = HeadlessShell::build(std::move(builder), std::move(context), {"quillmar"}, {});
      ASSERT_TRUE(built) << built.error();
      ASSERT_TRUE((*built)->start());
      auto picker = (*built)->app().state<FolderPicker>();
      ASSERT_NE(picker, nullptr);

      // From a thread of its own, as a command's task asks; the dialog
      // opens and answers on the main loop.
      std::thread([&] {
        picker->pick_folder("Select your Allied Assault game folder",
                            [&answers](FolderAnswer a) { answers.push_back(std::move(a)); });
      }).join();
      EXPECT_TRUE(titles.empty());
      (*built)->pump();
      EXPECT_EQ(titles, std::vector<std::string>{"Select your Allied Assault game folder"});
      if (c.answered) {
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0]);
        EXPECT_EQ(*answers[0], *c.answered);
      } else {
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(static_cast<HeadlessFolderPicker&>(*picker).open_dialogs(), 1u);
      }
    }
    // The shell gone: a dialog left open closes unanswered, once; an
    // answered one is not answered again.
    ASSERT_EQ(answers.size(), 1u);
    if (!c.answered) {
      ASSERT_FALSE(answers[0]);
      EXPECT_EQ(shell::services::message(answers[0].error()), "the folder picker closed unexpectedly");
    }
  }
  EXPECT_FALSE(FolderDialogAnswer::read(""));
}

}  // namespace
