/*
 * Tests the two folder dialogs and the choice of a free destination for a copy. Shell builds a
 * headless shell and registers a FakePicker in its app, where the pick functions look it up; run()
 * then drives the coroutine to its end on the test's thread. A test sets the fake's answer first,
 * runs a pick, and checks both the result and the titles the dialogs were opened with.
 */
#include "app/installation/pickers.hpp"
#include "platform/installation_copy/destination.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <future>
#include <thread>

#include "shell/headless/headless_shell.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using shell::services::FolderAnswer;
using shell::services::FolderCallback;
using shell::services::FolderPicker;

// A picker whose dialogs answer as the test says: with an answer from a
// thread of its own, or by dropping the callback unanswered.
struct FakePicker final : FolderPicker {
  std::optional<FolderAnswer> answer;  // none: the callback is dropped
  std::vector<std::string> titles;
  void pick_folder(const std::string& title, FolderCallback on_answer) override {
    // Recorded before the answer is looked at, so a dialog that drops its callback still shows up
    // in the list.
    titles.push_back(title);
    if (!answer) return;  // the callback goes away here, never called
    // The callback runs on a foreign thread while the caller waits in join, so it must not block
    // on the calling thread or both would hang.
    std::thread([on_answer = std::move(on_answer), a = *answer] { on_answer(a); }).join();
  }
};

struct Shell {
  std::unique_ptr<shell::headless::HeadlessShell> shell;
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  explicit Shell(bool with_picker = true) {
    shell::ShellContext context;
    context.windows.push_back({.label = "main", .page = "index.html"});
    auto built = shell::headless::HeadlessShell::build(shell::Builder{}, std::move(context), {"quillmar"}, {});
    EXPECT_TRUE(built);
    shell = std::move(*built);
    // Registered under the interface type, not as FakePicker, because the lookup goes by type.
    // Without this step a pick fails with the same error as a dropped callback.
    if (with_picker) shell->app().manage<FolderPicker>(picker);
  }
  // The coroutine is spawned before io.run(), which would return at once if it had no work. The
  // future hands back the result, or rethrows what the coroutine threw.
  template <class T>
  T run(asio::awaitable<T> work) {
    asio::io_context io;
    auto done = asio::co_spawn(io, std::move(work), asio::use_future);
    io.run();
    return done.get();
  }
};

TEST(FolderPickers, AnswerThePathNullOrThePickerClosing) {
  Shell s;
  s.picker->answer = FolderAnswer(std::optional<std::string>("/games/Medal of Honor"));
  // Before any folder is found no game is known, and the title names none.
  auto chosen = s.run(app::installation::pick_install_folder(s.shell->app()));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, std::optional<std::string>("/games/Medal of Honor"));
  EXPECT_EQ(s.picker->titles, std::vector<std::string>{"Select your game folder"});
  (void)s.run(app::installation::pick_install_folder(s.shell->app(), records::TargetGame::AlliedAssault));
  (void)s.run(app::installation::pick_install_folder(s.shell->app(), records::TargetGame::Breakthrough));
  EXPECT_EQ(s.picker->titles,
            (std::vector<std::string>{"Select your game folder", "Select your Allied Assault game folder",
                                      "Select your Breakthrough game folder"}));

  // An answer without a path means the player dismissed the dialog. That is a success with an
  // empty value, unlike the dropped callback below, which is an error.
  s.picker->answer = FolderAnswer(std::optional<std::string>());
  auto dismissed = s.run(app::installation::pick_install_folder(s.shell->app()));
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(*dismissed, std::nullopt);

  // The dialog's callback dropped without an answer.
  s.picker->answer.reset();
  auto dropped = s.run(app::installation::pick_copy_destination(s.shell->app(), "/games/MOHAA"));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), "the folder picker closed unexpectedly");
  EXPECT_EQ(s.picker->titles.back(), "Choose where to put the writable game copy");

  Shell without(false);
  auto none = without.run(app::installation::pick_install_folder(without.shell->app()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the folder picker closed unexpectedly");
}

TEST(FolderPickers, TheCopyGoesToAFreeFolderBeneathTheChosenOne) {
  fakes::TempFolder chosen;
  chosen.folder("MOHAA");
  chosen.folder("Game");
  chosen.folder("Game (2)");
  struct Case {
    const char* source;
    fs::path proposed;
  };
  // The name comes from the source's last component, with or without a trailing slash. "Game" and
  // "Game (2)" are taken, so the first free name is "Game (3)"; "Other" is free and stays plain.
  // "/" has no last component and falls back to "MOHAA", which is taken too, so numbering starts
  // at 2.
  const Case cases[] = {
      {"/games/Game", chosen / "Game (3)"},
      {"/games/Game/", chosen / "Game (3)"},
      {"/games/Other", chosen / "Other"},
      {"/", chosen / "MOHAA (2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::installation_copy::copy_destination_under(c.source, chosen.path()), c.proposed) << c.source;
  }
  Shell s;
  s.picker->answer = FolderAnswer(std::optional<std::string>(chosen.path().string()));
  auto proposed = s.run(app::installation::pick_copy_destination(s.shell->app(), "/games/Game"));
  ASSERT_TRUE(proposed && *proposed);
  EXPECT_EQ(**proposed, (chosen / "Game (3)").string());

  // A source the system cannot name is refused before the dialog opens.
  const auto asked = s.picker->titles.size();
  // The length of 12 is given because a string built from the bare literal would end at the NUL,
  // as "/games/Ga", and be accepted.
  auto refused = s.run(app::installation::pick_copy_destination(s.shell->app(), std::string("/games/Ga\0me", 12)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "install path cannot be used: path contains a NUL byte");
  EXPECT_EQ(s.picker->titles.size(), asked);
}

}  // namespace
