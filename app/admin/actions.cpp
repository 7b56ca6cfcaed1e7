/*
 * Turns an Admin action into a checked RCON command, and a failed RCON exchange into the admin
 * failure the player sees. run_action in service.cpp calls command_for_action before it looks for
 * a client, so input that fails a check ends there with no exchange. Text from the player goes
 * through the core::rcon checks, and labelled puts the name of the offending field on a refusal.
 * After an exchange, failure_from_rcon sorts the error by its kind.
 */
#include "app/admin/actions.hpp"

#include <type_traits>

#include "core/rcon/checks.hpp"

namespace app::admin {

namespace {

using records::ActionLabel;
using Command = records::Result<core::rcon::RconCommand, records::AdminFailure>;
namespace command = core::rcon::command;

// Takes the checked value out by move, or rewraps the check's ValueError as an AdminFailure that
// names the field. The caller picks the label because the same check can serve several fields.
template <class T>
records::Result<T, records::AdminFailure> labelled(records::Result<T, core::rcon::ValueError> checked,
                                                   ActionLabel label) {
  if (!checked) return records::Err{records::admin_failure::invalid_value(label, checked.error().text())};
  return std::move(*checked);
}

}  // namespace

// The vector handed on holds what check_map_name returned, not the raw input. A bad name is
// refused under MapName and a bad list under Rotation, which tells the player where to look. An
// empty list skips the loop and is left to check_rotation.
records::Result<std::vector<std::string>, records::AdminFailure> check_rotation_maps(
    const std::vector<std::string>& maps) {
  std::vector<std::string> accepted;
  accepted.reserve(maps.size());
  for (const auto& name : maps) {
    auto checked = labelled(core::rcon::check_map_name(name), ActionLabel::MapName);
    if (!checked) return records::Err{checked.error()};
    accepted.push_back(std::move(*checked));
  }
  return labelled(core::rcon::check_rotation(std::move(accepted)), ActionLabel::Rotation);
}

// Visits the variant with one compile-time branch per action type. The last else takes whatever
// type has no branch of its own and reads its line member, so a new action needs its branch above
// that else.
Command command_for_action(const records::ActionRequest& action) {
  namespace a = records::action;
  return std::visit(
      [](const auto& act) -> Command {
        using A = std::decay_t<decltype(act)>;
        if constexpr (std::is_same_v<A, a::Kick>) {
          return core::rcon::RconCommand{command::Kick{act.slot}};
        } else if constexpr (std::is_same_v<A, a::Ban>) {
          return core::rcon::RconCommand{command::Ban{act.slot}};
        } else if constexpr (std::is_same_v<A, a::Message>) {
          auto text = labelled(core::rcon::check_message(act.text), ActionLabel::Message);
          if (!text) return records::Err{text.error()};
          return core::rcon::RconCommand{command::Tell{std::move(*text), act.slot}};
        } else if constexpr (std::is_same_v<A, a::Say>) {
          auto text = labelled(core::rcon::check_message(act.text), ActionLabel::Message);
          if (!text) return records::Err{text.error()};
          return core::rcon::RconCommand{command::Say{std::move(*text)}};
        } else if constexpr (std::is_same_v<A, a::ChangeMap>) {
          auto name = labelled(core::rcon::check_map_name(act.map), ActionLabel::MapName);
          if (!name) return records::Err{name.error()};
          return core::rcon::RconCommand{command::Map{std::move(*name)}};
        } else if constexpr (std::is_same_v<A, a::RestartRound>) {
          return core::rcon::RconCommand{command::Restart{}};
        } else if constexpr (std::is_same_v<A, a::SetRotation>) {
          auto maps = check_rotation_maps(act.maps);
          if (!maps) return records::Err{maps.error()};
          return core::rcon::RconCommand{command::Rotation{std::move(*maps)}};
        } else if constexpr (std::is_same_v<A, a::SetGameType>) {
          // The range is tested before the line is built: 3 gives "set g_gametype 3", while 0 or 5
          // gets the invalid_game_type failure instead of a labelled one.
          if (act.game_type < 1 || act.game_type > 4) return records::Err{records::admin_failure::invalid_game_type()};
          auto line = labelled(core::rcon::check_command("set g_gametype " + std::to_string(act.game_type)),
                               ActionLabel::GameType);
          if (!line) return records::Err{line.error()};
          return core::rcon::RconCommand{command::Raw{std::move(*line)}};
        } else if constexpr (std::is_same_v<A, a::ReadCvar>) {
          auto name = labelled(core::rcon::check_cvar_name(act.name), ActionLabel::SettingName);
          if (!name) return records::Err{name.error()};
          return core::rcon::RconCommand{command::Cvar{std::move(*name)}};
        } else {
          auto line = labelled(core::rcon::check_command(act.line), ActionLabel::Command);
          if (!line) return records::Err{line.error()};
          return core::rcon::RconCommand{command::Raw{std::move(*line)}};
        }
      },
      action);
}

// The kinds with a failure of their own return from inside the switch. TooLong, and reply errors
// other than the two password ones, break out and end as unreadable_answer with the error's own
// text.
records::AdminFailure failure_from_rcon(const core::rcon::RconError& error) {
  using Kind = core::rcon::RconError::Kind;
  switch (error.kind) {
    case Kind::NoAnswer:
      return error.resent ? records::admin_failure::no_reply_to_resent_read() : records::admin_failure::no_reply();
    case Kind::Network: return records::admin_failure::unreachable(error.io.message());
    case Kind::Reply:
      if (error.reply == core::rcon::ReplyError::BadPassword) return records::admin_failure::password_refused();
      if (error.reply == core::rcon::ReplyError::NoPasswordSet) return records::admin_failure::not_enabled();
      break;
    case Kind::TooLong: break;
  }
  return records::admin_failure::unreadable_answer(error.text());
}

records::AdminActionKind action_kind(const records::ActionRequest& action) {
  // The variant index is the enum value, so the alternatives of ActionRequest and the enumerators
  // of AdminActionKind must stay in the same order. Reordering one alone would report the wrong
  // kind.
  return static_cast<records::AdminActionKind>(action.index());
}

// Keep this in step with can_message and can_ban in read_status, which tell the page about the
// same two actions.
bool needs_openmohaa(const records::ActionRequest& action) {
  return std::holds_alternative<records::action::Message>(action) ||
         std::holds_alternative<records::action::Ban>(action);
}

}  // namespace app::admin
