/*
 * Shared groundwork of the installers: it thins out download progress, turns a staging folder's
 * system error into a set-up failure, and cuts failures down to what the commands answer.
 */
#include "app/join/content/install_steps.hpp"

namespace app::join::content {

void PackageEvents::downloading(std::uint64_t received, std::optional<std::uint64_t> total) {
  // The step decides per package, so a count it does not find due sends no event.
  if (step_.due(received)) send(records::InstallProgress::Downloading{received, total});
}

records::Result<core::content::StagingFolder, ContentFailure> make_staging_folder(const std::filesystem::path& root) {
  auto folder = core::content::StagingFolder::create(root);
  if (!folder) {
    const std::error_code io = folder.error();
    return records::Err{ContentFailure{host::failure_at("could not make a staging folder", root, io),
                                       MapFailureStage::Setup, io_failure_reason(io)}};
  }
  return std::move(*folder);
}

// Keeps the order and drops the stage and error.
std::vector<join::InstallFailure> failures_for_answer(const std::vector<InstallFailure>& failures) {
  std::vector<join::InstallFailure> out;
  out.reserve(failures.size());
  for (const auto& failure : failures) out.push_back({failure.map, failure.reason});
  return out;
}

}  // namespace app::join::content
