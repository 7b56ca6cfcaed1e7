// The two folder pickers of the installation group: the game folder the
// player browses for, and the parent folder of a writable copy. Both open
// the desktop's folder dialog through the application's FolderPicker and
// wait for its one answer without holding a thread.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "records/enums.hpp"
#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/services/folder_picker.hpp"

namespace app::installation {

// "Select your Allied Assault game folder" once the game is known, else
// "Select your game folder": before any folder is found no game is.
std::string install_folder_title(std::optional<records::TargetGame> game);
inline constexpr const char* copy_destination_title = "Choose where to put the writable game copy";

// Opens one dialog with `title` and waits for its answer; an answer that
// never comes (the dialog's callback dropped, or no picker registered) is
// closed_unexpectedly.
asio::awaitable<shell::services::FolderAnswer> ask_for_folder(shell::App& app, std::string title);

// pick_install_folder: the chosen path, none when dismissed, or the text
// "the folder picker closed unexpectedly". `game` names the game in the
// dialog's title when the page knows it.
asio::awaitable<records::Result<std::optional<std::string>, std::string>> pick_install_folder(
    shell::App& app, std::optional<records::TargetGame> game = std::nullopt);
// pick_copy_destination: the proposed copy folder, none when dismissed.
asio::awaitable<records::Result<std::optional<std::string>, std::string>> pick_copy_destination(
    shell::App& app, std::string source_path);

}  // namespace app::installation
