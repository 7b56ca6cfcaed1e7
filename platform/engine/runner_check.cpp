#include "platform/engine/runner_check.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "host/atomic_file.hpp"
#include "host/display_path.hpp"
#include "host/small_file.hpp"
#include "host/staged_download.hpp"

namespace platform::engine {
namespace {

void put16(std::string& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<char>(value & 0xff);
  out[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string small_32bit_program() {
  std::string image(0x400, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3c, 0x40);  // where the PE header lies
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  // The file header: i386, one section, the optional header's size, and an
  // executable 32-bit image without relocations.
  put16(image, 0x44, 0x014c);
  put16(image, 0x46, 1);
  put16(image, 0x54, 0xe0);
  put16(image, 0x56, 0x0103);
  // The optional header (PE32).
  constexpr std::size_t o = 0x58;
  put16(image, o + 0, 0x010b);
  put32(image, o + 4, 0x200);      // size of code
  put32(image, o + 16, 0x1000);    // entry point
  put32(image, o + 20, 0x1000);    // base of code
  put32(image, o + 24, 0x2000);    // base of data
  put32(image, o + 28, 0x400000);  // image base
  put32(image, o + 32, 0x1000);    // section alignment
  put32(image, o + 36, 0x200);     // file alignment
  put16(image, o + 40, 4);         // operating system version
  put16(image, o + 48, 4);         // subsystem version
  put32(image, o + 56, 0x2000);    // size of image
  put32(image, o + 60, 0x200);     // size of headers
  put16(image, o + 68, 3);         // console subsystem
  put32(image, o + 72, 0x100000);  // stack reserve
  put32(image, o + 76, 0x1000);    // stack commit
  put32(image, o + 80, 0x100000);  // heap reserve
  put32(image, o + 84, 0x1000);    // heap commit
  put32(image, o + 92, 16);        // data directories, all empty
  // The one section, ".text", readable and executable code.
  constexpr std::size_t s = o + 0xe0;
  image.replace(s, 5, ".text");
  put32(image, s + 8, 6);        // virtual size
  put32(image, s + 12, 0x1000);  // virtual address
  put32(image, s + 16, 0x200);   // size of raw data
  put32(image, s + 20, 0x200);   // pointer to raw data
  put32(image, s + 36, 0x60000020);
  // mov eax, status; ret: the process ends with what its entry returns.
  image[0x200] = '\xb8';
  put32(image, 0x201, small_program_status);
  image[0x205] = '\xc3';
  return image;
}

std::vector<host::EnvironmentChange> runner_check_environment(const std::filesystem::path& folder) {
  return {
      {"WINEPREFIX", (folder / "prefix").string()},
      {"TMPDIR", folder.string()},
      {"WINEDEBUG", "-all"},
      // No Gecko or Mono installer to offer, no menu entries or file types
      // written for the player's desktop.
      {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
      // No display: the prefix's "being updated" window has nowhere to go,
      // and a console program needs none.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  };
}

namespace {

// The Wine server program beside the runner, or beside the file it links to.
std::optional<std::filesystem::path> wine_server_of(const std::filesystem::path& runner) {
  std::vector<std::filesystem::path> folders{runner.parent_path()};
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(runner, ec);
  if (!ec) folders.push_back(resolved.parent_path());
  for (const auto& folder : folders) {
    if (folder.empty() || !folder.is_absolute()) continue;
    auto server = folder / "wineserver";
    if (std::filesystem::is_regular_file(server, ec) && ::access(server.c_str(), X_OK) == 0) return server;
  }
  return std::nullopt;
}

// Ends the prefix's Wine server, and with it every process of Wine there
// (`-k`), then waits for it to be gone (`-w`), each within a bound.
void end_wine_server(host::ProcessLauncher& launcher, const std::filesystem::path& runner, host::LaunchSpec launch) {
  const auto server = wine_server_of(runner);
  if (!server) return;
  launch.program = *server;
  for (const char* step : {"-k", "-w"}) {
    launch.arguments = {step};
    auto child = launcher.start(launch);
    if (!child) return;
    if (!(*child)->wait_for(std::chrono::seconds(10))) {
      (*child)->terminate();
      (*child)->wait_for(std::chrono::seconds(2));
    }
  }
}

std::string output_of(const std::filesystem::path& file) {
  auto read = host::read_small_file(file, max_runner_output_bytes);
  if (read) return std::move(*read);
  if (read.error().missing()) return {};
  return "(Wine's output was not read: " + read.error().reason() + ")";
}

std::string ending_text(int status) {
  return WIFEXITED(status) ? "the runner ended with status " + std::to_string(WEXITSTATUS(status))
                           : "the runner was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

RunnerCheckRun check_windows_runner(const host::HostProfile& profile, host::ProcessLauncher& launcher,
                                    std::chrono::milliseconds bound) {
  RunnerCheckRun run;
  RunnerCheck& check = run.check;
  if (!profile.windows_runner) return run;
  check.runner = host::display_path(*profile.windows_runner);
  auto folder = host::StagingFolder::create();
  if (!folder) {
    check.detail = "no private folder for the check: " + folder.error().message();
    return run;
  }
  const auto program = folder->path() / "quillmar-check-32bit.exe";
  if (auto written = host::replace_file_atomically(program, small_32bit_program(), 0755); !written) {
    check.detail = "the check's program could not be written: " + written.error().io.message();
    return run;
  }
  const auto output = folder->path() / "wine-output.log";
  host::LaunchSpec launch{program, {}, folder->path()};
  launch.environment = runner_check_environment(folder->path());
  launch.output = output;
  auto child = launcher.start(launch);
  if (!child) {
    check.starts_32bit = false;
    check.detail = "the runner did not start: " + child.error().error.message();
    return run;
  }
  const auto status = (*child)->wait_for(bound);
  end_wine_server(launcher, *profile.windows_runner, launch);
  if (!status) {
    (*child)->terminate();
    (*child)->wait_for(std::chrono::seconds(5));
    check.detail = "the runner did not end within " + std::to_string(bound.count() / 1000) + " s";
  } else if (WIFEXITED(*status) && WEXITSTATUS(*status) == small_program_status) {
    check.starts_32bit = true;
    run.ended = true;
  } else {
    check.starts_32bit = false;
    check.detail = ending_text(*status);
    // A runner ended by a signal may have met the moment (a kill, memory).
    run.ended = WIFEXITED(*status);
  }
  run.output = output_of(output);
  return run;
}

}  // namespace platform::engine
