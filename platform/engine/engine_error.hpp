// The engine manager's one error type and its display texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/profile.hpp"
#include "host/shared_enums.hpp"

namespace platform::engine {

using EngineChoice = host::EngineChoice;
using EnginePlatform = host::EnginePlatform;

// "Original", "Openmohaa", "Reborn": how engine-manager texts name an engine.
std::string_view engine_variant_name(EngineChoice engine);
// Why an engine cannot run here: on Linux the Windows engines need only Wine
// ("Reborn needs Wine, which Quillmar did not find"); elsewhere the system
// itself ("Reborn is not supported on macOS").
std::string unsupported_engine_text(EngineChoice engine, EnginePlatform platform);

enum class EngineErrorKind : std::uint8_t {
  Ambiguous,
  SavedUnavailable,
  SelectedUnavailable,
  NoEngine,
  Unsupported,
  GamesRunning,
  RunningCheckFailed,
  UnsupportedStateFormat,
  MalformedState,
  OverlayFailed,
  Protected,
  Filesystem,
};

struct EngineError {
  EngineErrorKind kind = EngineErrorKind::Filesystem;
  EngineChoice engine = EngineChoice::Original;           // SavedUnavailable, SelectedUnavailable, Unsupported
  EnginePlatform platform = EnginePlatform::Unsupported;  // Unsupported
  std::vector<std::string> programs;                      // GamesRunning
  std::uint8_t format = 0;                                // UnsupportedStateFormat
  std::filesystem::path path;                             // Protected, Filesystem
  std::error_code io;                                     // source of Protected, Filesystem
  std::string source;                                     // source of MalformedState, OverlayFailed

  static EngineError ambiguous() { return of(EngineErrorKind::Ambiguous); }
  static EngineError saved_unavailable(EngineChoice e) { return with_engine(EngineErrorKind::SavedUnavailable, e); }
  static EngineError selected_unavailable(EngineChoice e) {
    return with_engine(EngineErrorKind::SelectedUnavailable, e);
  }
  static EngineError no_engine() { return of(EngineErrorKind::NoEngine); }
  static EngineError unsupported(EngineChoice e, EnginePlatform p) {
    auto error = with_engine(EngineErrorKind::Unsupported, e);
    error.platform = p;
    return error;
  }
  static EngineError games_running(std::vector<std::string> names) {
    auto error = of(EngineErrorKind::GamesRunning);
    error.programs = std::move(names);
    return error;
  }
  static EngineError running_check_failed() { return of(EngineErrorKind::RunningCheckFailed); }
  static EngineError unsupported_state_format(std::uint8_t format) {
    auto error = of(EngineErrorKind::UnsupportedStateFormat);
    error.format = format;
    return error;
  }
  static EngineError malformed_state(std::string source) {
    auto error = of(EngineErrorKind::MalformedState);
    error.source = std::move(source);
    return error;
  }
  static EngineError overlay_failed(std::string source) {
    auto error = of(EngineErrorKind::OverlayFailed);
    error.source = std::move(source);
    return error;
  }
  static EngineError protected_path(std::filesystem::path path, std::error_code io) {
    return with_path(EngineErrorKind::Protected, std::move(path), io);
  }
  static EngineError filesystem(std::filesystem::path path, std::error_code io) {
    return with_path(EngineErrorKind::Filesystem, std::move(path), io);
  }

 private:
  static EngineError of(EngineErrorKind kind) {
    EngineError error;
    error.kind = kind;
    return error;
  }
  static EngineError with_engine(EngineErrorKind kind, EngineChoice e) {
    auto error = of(kind);
    error.engine = e;
    return error;
  }
  static EngineError with_path(EngineErrorKind kind, std::filesystem::path path, std::error_code io) {
    auto error = of(kind);
    error.path = std::move(path);
    error.io = io;
    return error;
  }
};

// The failure of a change (create, write, copy into, move) of a path: a
// permission refusal (no permission, read-only file system) is the
// protected-folder error, anything else the file-system error.
EngineError engine_error_for_change(std::filesystem::path path, std::error_code io);

// The display text. The profile names the system in the protected-folder
// sentence ("Windows protects …", "Your system protects …").
std::string fmt_engine_error(const EngineError& error, const host::HostProfile& profile);

// A list of program names as the texts show it: ["MOHAA.exe", "moh_spearhead.exe"].
std::string fmt_program_list(const std::vector<std::string>& names);

}  // namespace platform::engine
