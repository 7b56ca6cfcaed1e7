/*
 * Answers whether the Windows runner can start the game's programs, asking the runner itself only
 * when no earlier answer fits. The runner's file is reduced to a build record, the kept verdicts
 * are searched for an equal record, and without one the check runs and a conclusive result is
 * written back. The record is taken before the check, so a verdict is filed under the build as it
 * stood then. Trouble with the verdicts file is passed on as text and does not stop the check.
 */
#include "platform/engine/runner_verdict.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "host/atomic_file.hpp"
#include "host/display_path.hpp"
#include "host/small_file.hpp"

namespace platform::engine {

// Splits on shell punctuation instead of parsing the script: "WINE=/opt/a:/opt/b" gives "/opt/a"
// and "/opt/b". In "#!/bin/sh" the word starts with '#', so that interpreter is not taken.
std::vector<std::string> script_paths(std::string_view text) {
  std::vector<std::string> paths;
  if (!text.starts_with("#!")) return paths;
  constexpr std::string_view separators = " \t\r\n\"'`=;|&()<>${}:";
  std::size_t at = 0;
  while (at < text.size() && paths.size() < max_runner_script_paths) {
    const std::size_t start = text.find_first_not_of(separators, at);
    if (start == std::string_view::npos) break;
    // The last word may run to the end of the text, where the search gives npos; the minimum turns
    // that into the text's size.
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    const std::string word(text.substr(start, end - start));
    // A lone "/" is passed over, and a repeated path does not use up the limit.
    if (word.size() > 1 && word.front() == '/' && word.size() <= 4096 &&
        std::find(paths.begin(), paths.end(), word) == paths.end())
      paths.push_back(word);
    at = end;
  }
  return paths;
}

namespace {

std::int64_t modified_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Links are followed, so a link to a missing file counts as absent, as does a path whose stat
// fails for another reason.
std::string named_file(const std::string& path) {
  struct stat st {};
  return path + (::stat(path.c_str(), &st) == 0 ? " present" : " absent");
}

}  // namespace

std::optional<RunnerBuild> runner_build(const std::filesystem::path& runner) {
  std::error_code ec;
  const auto program = std::filesystem::canonical(runner, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  RunnerBuild build;
  build.runner = host::display_path(runner);
  build.program = host::display_path(program);
  build.size = static_cast<std::uint64_t>(st.st_size);
  build.modified_ns = modified_ns(st);
  // When the file cannot be read, `named` stays empty and the build rests on its paths, size and
  // time.
  if (auto text = host::read_small_file(program, max_runner_script_bytes)) {
    for (const auto& path : script_paths(*text)) build.named.push_back(host::display_path(named_file(path)));
  }
  return build;
}

LoadedVerdicts load_runner_verdicts(const std::filesystem::path& file) {
  LoadedVerdicts loaded;
  auto text = host::read_small_file(file, max_runner_verdicts_bytes);
  if (!text) {
    // A missing file is the normal state before the first verdict, so it is not reported as a
    // problem.
    if (!text.error().missing()) loaded.problem = text.error().text();
    return loaded;
  }
  auto read = records::json::read_text<RunnerVerdicts>(*text);
  if (!read) {
    loaded.problem = file.string() + " does not read: " + read.error();
    return loaded;
  }
  loaded.verdicts = std::move(*read);
  return loaded;
}

std::optional<RunnerVerdict> verdict_for(const RunnerVerdicts& verdicts, const RunnerBuild& build) {
  // The whole record must be equal: one named file going from absent to present is enough to ask
  // the runner again.
  const auto found = std::find_if(verdicts.verdicts.begin(), verdicts.verdicts.end(),
                                  [&build](const RunnerVerdict& verdict) { return verdict.build == build; });
  if (found == verdicts.verdicts.end()) return std::nullopt;
  return *found;
}

RunnerVerdicts with_verdict(RunnerVerdicts verdicts, RunnerVerdict verdict) {
  // Erasing by path, not by whole build, drops the verdict of a replaced build. With eight other
  // runners kept, the insert makes nine and the resize drops the last, which is the oldest.
  std::erase_if(verdicts.verdicts,
                [&verdict](const RunnerVerdict& kept) { return kept.build.runner == verdict.build.runner; });
  verdicts.verdicts.insert(verdicts.verdicts.begin(), std::move(verdict));
  if (verdicts.verdicts.size() > max_runner_verdicts) verdicts.verdicts.resize(max_runner_verdicts);
  verdicts.v = 1;
  return verdicts;
}

std::optional<std::string> save_runner_verdicts(const std::filesystem::path& file, const RunnerVerdicts& verdicts) {
  auto text = records::json::write_pretty(verdicts);
  if (!text) return "the verdicts could not be written: " + text.error();
  if (const auto io = host::create_folders(file.parent_path(), host::private_folder_mode))
    return host::failure_at("could not make the folder", file.parent_path(), io);
  if (auto written = host::replace_file_atomically(file, *text, host::private_file_mode); !written)
    return host::failure_at("could not write the Windows runner's verdict", written.error().path, written.error().io);
  return std::nullopt;
}

KnownRunner known_windows_runner(const host::HostProfile& profile, host::ProcessLauncher& launcher,
                                 const std::filesystem::path& file, std::chrono::milliseconds bound) {
  KnownRunner known;
  if (!profile.windows_runner) return known;
  // Without a build record the check still runs, but the file is neither read nor written.
  const auto build = runner_build(*profile.windows_runner);
  LoadedVerdicts loaded;
  if (build) {
    loaded = load_runner_verdicts(file);
    known.problem = loaded.problem;
    if (auto kept = verdict_for(loaded.verdicts, *build)) {
      known.check.runner = host::display_path(*profile.windows_runner);
      known.check.starts_32bit = kept->starts_32bit;
      known.check.detail = kept->detail;
      known.remembered = true;
      return known;
    }
  }
  auto run = check_windows_runner(profile, launcher, bound);
  known.check = std::move(run.check);
  known.output = std::move(run.output);
  // Only a run that ended is kept, and only for a build that could be told
  // apart from the next one.
  if (build && run.ended && known.check.starts_32bit) {
    RunnerVerdict verdict{*build, *known.check.starts_32bit, known.check.detail};
    // A file that did not read was loaded as an empty list, so this write replaces it. If saving
    // fails, its text takes the place of the load problem, while the check's answer stands.
    if (auto failed = save_runner_verdicts(file, with_verdict(std::move(loaded.verdicts), std::move(verdict))))
      known.problem = *failed;
  }
  return known;
}

}  // namespace platform::engine
