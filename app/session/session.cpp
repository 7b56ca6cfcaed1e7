/*
 * Turns a session into its installation by passing four gates in order: identify the folder, sweep
 * what killed engine operations left, check the game is playable, then resolve the engine. The
 * first gate that fails ends the call with a SessionError, and its message is worded later for the
 * host profile. A missing engine program alone can be forgiven, when the caller does not need one.
 */
#include "app/session/session.hpp"

#include <algorithm>

#include "platform/engine/inventory.hpp"
#include "platform/engine/leftovers.hpp"

namespace app::session {

std::string SessionError::message(const host::HostProfile& profile) const {
  struct Text {
    const host::HostProfile& profile;
    std::string operator()(const core::install::InstallError& e) const { return e.message(); }
    std::string operator()(const GameUnavailable& e) const {
      return std::string(e.game.label()) + " cannot be run from this game folder: its game files are not there.";
    }
    std::string operator()(const platform::engine::EngineError& e) const {
      return platform::engine::fmt_engine_error(e, profile);
    }
    std::string operator()(const MapIndexFailure& e) const { return e.message; }
  };
  // The visitor needs an overload for each alternative of the cause, so a new kind of failure will
  // not compile until its text is added here.
  return std::visit(Text{profile}, cause);
}

std::optional<records::EngineChoice> missing_program(const SessionError& error) {
  const auto* engine = std::get_if<platform::engine::EngineError>(&error.cause);
  if (engine == nullptr || engine->kind != platform::engine::EngineErrorKind::SelectedUnavailable) return std::nullopt;
  return engine->engine;
}

records::Result<Installation, SessionError> resolve_session(const Session& session, const SessionContext& context,
                                                            ProgramNeed need) {
  // An unidentified folder returns before the sweep, so nothing is removed from it.
  auto installation = core::install::identify(session.path);
  if (!installation) return records::Err{SessionError{installation.error()}};
  // The session's folder is the one the program knows: what killed engine
  // operations left there goes as soon as a command names it.
  platform::engine::sweep_engine_leftovers(installation->root);

  const auto& playable = installation->playable;
  if (std::find(playable.begin(), playable.end(), session.game) == playable.end())
    return records::Err{SessionError{GameUnavailable{session.game}}};

  const auto capabilities = platform::engine::host_capabilities(context.profile);
  auto engine = platform::engine::resolve_engine(installation->root, session.engine, capabilities, context.reborn);
  if (!engine) {
    SessionError error{engine.error()};
    // With NotRequired, SelectedUnavailable falls through to the installation, while any other
    // engine error is still returned.
    if (need == ProgramNeed::Required || !missing_program(error)) return records::Err{std::move(error)};
  }
  return std::move(*installation);
}

}  // namespace app::session
