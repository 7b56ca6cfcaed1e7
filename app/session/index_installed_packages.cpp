/*
 * Resolves a session to its installation and adds each of its content folders to one map index,
 * which is finished once after the last folder. A folder that cannot be indexed ends the whole run
 * with an error, while a skipped package costs only a warning.
 */
#include "app/session/index_installed_packages.hpp"

#include <utility>

#include "app/logs/event.hpp"
#include "platform/engine/launch_layout.hpp"

namespace app::session {

namespace {

constexpr std::string_view session_target = "quillmar_app::session";

}  // namespace

records::Result<core::mapindex::MapIndex, session::SessionError> index_installed_packages(
    const records::Session& session, const session::SessionContext& context, ProgramNeed need) {
  auto installation = session::resolve_session(session, context, need);
  if (!installation) return records::Err{installation.error()};

  // The open-source engine's home folder counts only when it is the engine
  // the session asks for.
  const auto engine = core::game_engine_of(session.engine);
  const auto folders = platform::engine::content_directories(installation->root, session.game, engine, context.profile);

  core::mapindex::MapIndex index;
  for (const auto& folder : folders) {
    auto built = core::mapindex::build_map_index(index, folder);
    // The failure is wrapped as a session error so that callers handle one error type, whether
    // resolving or indexing failed. The partly built index is dropped.
    if (!built) return records::Err{session::SessionError{session::MapIndexFailure{built.error().text()}}};
  }
  core::mapindex::finish_map_index(index);

  for (const auto& package : index.skipped)
    logs::warn(session_target, "left out an unreadable package", {{"path", package.path}, {"reason", package.reason}});
  return index;
}

}  // namespace app::session
