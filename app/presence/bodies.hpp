// The chat-app presence commands, the join flow's two calls, and the state
// the set-up hook registers.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/main/group.hpp"
#include "app/presence/state.hpp"
#include "shell/app.hpp"

namespace app::presence {

// The registered state of the run: switched off, nothing played. Its
// connections start on the command runtime's workers with the build's
// "discord.client_id"; while that is empty no connection starts.
std::shared_ptr<Presence> make_presence(shell::App& app);

// The join flow, right after it started a game: the play's id, or none
// when the state is not registered.
std::optional<std::uint64_t> start_playing(shell::App& app, Playing playing);
// The join flow's watcher, once that game ended.
void stop_playing(shell::App& app, std::uint64_t play_id);

// Registers set_discord_presence and discord_running.
void register_commands(main::CommandRegistry& registry);

}  // namespace app::presence
