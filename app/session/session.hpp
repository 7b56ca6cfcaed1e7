// Resolving the session of a server-facing command: the folder must be an
// identified game installation, the session's game must be playable there
// and its engine usable there. Nothing is kept between calls and nothing is
// written; what killed engine operations left in the folder (unlocked
// temporaries, `platform/engine/leftovers.hpp`) goes once it identifies, so
// the start's first command on the session's folder clears it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/install/identify.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "host/profile.hpp"
#include "platform/engine/engine_error.hpp"
#include "records/result.hpp"
#include "records/session.hpp"

namespace app::session {

using records::Installation;
using records::Session;

// What resolution needs of the host and the build: the host profile (its
// engines and platform) and the pinned Reborn package facts.
struct SessionContext {
  const host::HostProfile& profile;
  const core::platform::reborn::RebornPackages& reborn;
};

struct GameUnavailable {
  records::TargetGame game;
};

// A failure of indexing one content folder, with its display text.
struct MapIndexFailure {
  std::string message;
};

struct SessionError {
  std::variant<core::install::InstallError, GameUnavailable, platform::engine::EngineError, MapIndexFailure> cause;

  // The identification or engine error's own text; "{game} cannot be run
  // from this game folder: its game files are not there."; the profile names
  // the system in the protected-folder sentence.
  std::string message(const host::HostProfile& profile) const;
};

// Whether a command needs the session's game program in the folder. A join
// does; the server list and a check of one server do not, so that a player
// who could set up no program yet still lists servers. A program the host
// does not run, or an engine state that cannot be read, fails either way.
enum class ProgramNeed : std::uint8_t { Required, NotRequired };

// The session folder's installation: identification first, then the game,
// then the engine (with the session's engine as the request).
records::Result<Installation, SessionError> resolve_session(const Session& session, const SessionContext& context,
                                                            ProgramNeed need = ProgramNeed::Required);

// The program the session names when resolution failed for want of it in
// the folder (the host runs it, but it is not there).
std::optional<records::EngineChoice> missing_program(const SessionError& error);

}  // namespace app::session
