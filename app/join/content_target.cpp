/*
 * Finds the session's installation, then asks for a folder under its rules that takes new content;
 * an error of either step is returned as text worded for the profile.
 */
#include "app/join/content_target.hpp"

#include "core/launch_arguments.hpp"

namespace app::join {

records::Result<platform::engine::InstallTarget, std::string> content_target(const records::Session& session,
                                                                             const session::SessionContext& context) {
  auto installation = session::resolve_session(session, context);
  if (!installation) return records::Err{installation.error().message(context.profile)};
  // Needs the root resolved above, so a session without an installation returns before any folder
  // is tried.
  auto target =
      platform::engine::resolve_install_target(installation->root, platform::engine::game_data_folder(session.game),
                                               core::game_engine_of(session.engine), context.profile);
  if (!target) return records::Err{platform::engine::fmt_launch_error(target.error(), context.profile)};
  return std::move(*target);
}

}  // namespace app::join
