/*
 * Asks the player for a folder and turns the answer into a path, nothing or an error text. The
 * dialog's callback and the waiting coroutine share a channel: the callback sends its answer
 * there, or closes the channel when it is dropped unanswered, so the wait ends either way. The
 * copy picker also checks the source path before asking and turns the chosen parent into the
 * proposed copy folder.
 */
#include "app/installation/pickers.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "app/logs/event.hpp"
#include "core/install/install_error.hpp"
#include "host/display_path.hpp"
#include "host/regular_file.hpp"
#include "platform/installation_copy/destination.hpp"

namespace app::installation {
namespace {

namespace fs = std::filesystem;
using shell::services::FolderAnswer;
using shell::services::PickerError;
using AnswerChannel = asio::experimental::concurrent_channel<void(asio::error_code, FolderAnswer)>;

constexpr const char* target = "quillmar_app::installation";

// The dialog's side of the one-shot slot: closes the channel when every copy
// of the callback is gone without having answered.
struct Slot {
  std::shared_ptr<AnswerChannel> channel;
  // Stays false when the send fails, so the destructor still closes the channel.
  bool answered = false;
  ~Slot() {
    if (!answered) channel->close();
  }
};

// Keeps three cases apart: a picker error becomes its message, a dismissed dialog an empty
// optional, and a chosen folder its display text.
records::Result<std::optional<std::string>, std::string> as_text(FolderAnswer answer) {
  if (!answer) return records::Err{std::string(shell::services::message(answer.error()))};
  if (!*answer) return std::optional<std::string>();
  return std::optional<std::string>(host::display_path(fs::path(**answer)));
}

}  // namespace

asio::awaitable<FolderAnswer> ask_for_folder(shell::App& app, std::string title) {
  auto executor = co_await asio::this_coro::executor;
  // Room for one answer lets the callback deliver without waiting, even before the receive below
  // has begun.
  auto channel = std::make_shared<AnswerChannel>(executor, 1);
  if (auto picker = app.state<shell::services::FolderPicker>()) {
    auto slot = std::make_shared<Slot>();
    slot->channel = channel;
    picker->pick_folder(title, [slot](FolderAnswer answer) {
      slot->answered = slot->channel->try_send(asio::error_code{}, std::move(answer));
    });
  } else {
    // With the channel closed up front, the receive ends at once with an error, so a missing
    // picker takes the same way out as a dropped callback.
    channel->close();
  }
  // as_tuple hands the closed channel over as an error code instead of throwing it.
  auto [error, answer] = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return records::Err{PickerError::ClosedUnexpectedly};
  co_return std::move(answer);
}

std::string install_folder_title(std::optional<records::TargetGame> game) {
  if (!game) return "Select your game folder";
  return "Select your " + std::string(game->label()) + " game folder";
}

asio::awaitable<records::Result<std::optional<std::string>, std::string>> pick_install_folder(
    shell::App& app, std::optional<records::TargetGame> game) {
  logs::info(target, "opening install folder picker");
  co_return as_text(co_await ask_for_folder(app, install_folder_title(game)));
}

asio::awaitable<records::Result<std::optional<std::string>, std::string>> pick_copy_destination(
    shell::App& app, std::string source_path) {
  // The copy is named after the source's last name: a path the system
  // cannot take (a NUL byte) is refused before anything is asked.
  if (const auto refused = host::unusable_path(source_path))
    co_return records::Err{
        core::install::InstallError{core::install::InstallError::Kind::Inspect, fs::path(source_path), refused}
            .message()};
  auto answer = co_await ask_for_folder(app, copy_destination_title);
  // Only a chosen folder is rewritten; an error or a dismissal passes through unchanged.
  if (answer && *answer)
    answer =
        std::optional<std::string>(platform::installation_copy::copy_destination_under(source_path, **answer).string());
  co_return as_text(std::move(answer));
}

}  // namespace app::installation
