/*
 * Runs the two start-up clean-ups by passing each to the module that owns the format, and hands
 * back its count.
 */
#include "app/startup/leftovers.hpp"

#include <string>

#include "app/installed/interrupted.hpp"
#include "app/logs/event.hpp"
#include "core/content/staged_download.hpp"

namespace app::startup {

std::size_t sweep_left_staging(const std::filesystem::path& root) {
  const std::size_t removed = core::content::sweep_staging_folders(root);
  // A start that finds nothing to remove leaves no line in the log.
  if (removed > 0)
    logs::info("quillmar_app::startup", "removed staging folders that earlier runs left",
               {{"count", std::to_string(removed)}});
  return removed;
}

std::size_t finish_left_removals(const std::filesystem::path& record) {
  return app::installed::finish_interrupted_removals(record);
}

}  // namespace app::startup
