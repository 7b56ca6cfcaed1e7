/*
 * Builds the host profile, and a context with a set of pins and an optional process id, from
 * compiled-in values or from a settings record. Numbers in the settings must be decimal
 * throughout; one that cannot be read becomes zero, not an error. The process id is passed on when
 * a process list is asked for.
 */
#include "app/session/program_context.hpp"

#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

#include "config/build_settings.hpp"

namespace app::session {

host::HostProfile program_profile() {
  std::optional<std::filesystem::path> runner;
  // With no path configured the runner stays unset, so the host facts receive no path at all
  // instead of an empty one.
  if (!config::build::wine_path.empty()) runner = std::filesystem::path(config::build::wine_path);
  return host::linux_profile(host::current_linux_facts(runner));
}

ProgramContext::ProgramContext()
    : reborn(core::platform::reborn::make_reborn_pins(
          config::build::reborn_raw_host, config::build::reborn_source_commit, config::build::reborn_archive_sizes,
          config::build::reborn_archive_sha256, config::build::reborn_program_sha256)) {}

namespace {

unsigned long long decimal_size(const std::string& text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so the end must be checked as
  // well. "1024" gives 1024; "1024k", "-5", an empty text and a number too large give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

core::platform::reborn::RebornPins settings_pins(const main::BuildSettings& settings) {
  // The sets aa, aa_sh, aa_bt and aa_sh_bt; the programs mohaa, spearhead
  // and breakthrough.
  const std::array<unsigned long long, 4> sizes{
      decimal_size(settings.reborn_aa_size), decimal_size(settings.reborn_aa_sh_size),
      decimal_size(settings.reborn_aa_bt_size), decimal_size(settings.reborn_aa_sh_bt_size)};
  // Sizes and digests are matched by position, so both arrays must keep the same order of sets.
  const std::array<std::string_view, 4> digests{settings.reborn_aa_sha256, settings.reborn_aa_sh_sha256,
                                                settings.reborn_aa_bt_sha256, settings.reborn_aa_sh_bt_sha256};
  const std::array<std::string_view, 3> program_digests{
      settings.reborn_program_mohaa, settings.reborn_program_spearhead, settings.reborn_program_breakthrough};
  return core::platform::reborn::make_reborn_pins(settings.hosts_reborn, settings.reborn_commit, sizes, digests,
                                                  program_digests);
}

// A process id, or none when the setting is empty. A value that is not one
// names no process, so the checks see none rather than the whole machine.
std::optional<unsigned long> within_setting(const std::string& text) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Zero is not the same as none here: "4120" gives 4120, while "41x", "0" or a number out of
  // range gives 0, which still counts as a set limit.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return 0;
  return value;
}

}  // namespace

ProgramContext::ProgramContext(const main::BuildSettings& settings)
    : reborn(settings_pins(settings)), processes_within(within_setting(settings.processes_within)) {}

ProgramContext program_context(const main::BuildSettings& settings) { return ProgramContext(settings); }

std::shared_ptr<host::ProcessList> ProgramContext::processes() const {
  // Each call makes a new list over /proc, limited by the process id when one was set.
  return std::make_shared<host::ProcProcessList>("/proc", processes_within);
}

}  // namespace app::session
