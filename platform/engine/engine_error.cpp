/*
 * Sorts failed file changes into error kinds and words engine errors for display. fmt_engine_error
 * picks a sentence by the error's kind and reads just the fields that kind fills, leaving the
 * longer texts to the helpers above it. The functions share no state, so they can be called in any
 * order.
 */
#include "platform/engine/engine_error.hpp"

#include "host/io_errors.hpp"
#include "host/shown_path.hpp"
#include "host/temporary.hpp"

namespace platform::engine {

// The views point at string literals, so they stay valid for the whole run.
std::string_view engine_variant_name(EngineChoice engine) {
  switch (engine.value) {
    case EngineChoice::Original: return "Original";
    case EngineChoice::Openmohaa: return "Openmohaa";
    case EngineChoice::Reborn: return "Reborn";
  }
  return "Original";
}

EngineError engine_error_for_change(std::filesystem::path path, std::error_code io) {
  if (host::is_permission_refusal(io)) return EngineError::protected_path(std::move(path), io);
  return EngineError::filesystem(std::move(path), io);
}

// Quotes and backslashes inside a name get a backslash in front, so the end of each name stays
// clear: a"b and c give ["a\"b", "c"]. An empty list gives [].
std::string fmt_program_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (const char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

std::string unsupported_engine_text(EngineChoice engine, EnginePlatform platform) {
  const std::string name(engine_variant_name(engine));
  // On Linux the open-source engine runs natively; the others are Windows
  // programs, offered exactly when Wine is there.
  if (platform == EnginePlatform::Linux && engine != EngineChoice::Openmohaa) {
    // The bare name would read "Original needs Wine", so that engine gets a worded subject.
    const std::string subject = engine == EngineChoice::Original ? "The original game" : name;
    return subject + " needs Wine, which Quillmar did not find";
  }
  // On Linux only Openmohaa gets this far; on other platforms every engine does.
  return name + " is not supported on " + std::string(host::platform_message_name(platform));
}

// Only the Protected text uses the profile. The source of MalformedState and OverlayFailed stays
// out of the text, so a caller that wants the cause reads it from the error.
std::string fmt_engine_error(const EngineError& error, const host::HostProfile& profile) {
  const std::string engine(engine_variant_name(error.engine));
  switch (error.kind) {
    case EngineErrorKind::Ambiguous: return "both OpenMoHAA and Reborn are installed; choose which engine to use";
    case EngineErrorKind::SavedUnavailable:
      return "saved engine " + engine + " is no longer available; choose another engine explicitly";
    case EngineErrorKind::SelectedUnavailable: return "selected engine " + engine + " is not available";
    case EngineErrorKind::NoEngine: return "this host supports no Quillmar engine";
    case EngineErrorKind::Unsupported: return unsupported_engine_text(error.engine, error.platform);
    case EngineErrorKind::GamesRunning:
      return "close these game programs before changing engines: " + fmt_program_list(error.programs);
    case EngineErrorKind::RunningCheckFailed:
      return "the running-game check did not complete; engine files were not changed";
    case EngineErrorKind::UnsupportedStateFormat:
      return "unsupported engine state format " + std::to_string(static_cast<unsigned>(error.format));
    case EngineErrorKind::MalformedState: return "engine state is malformed";
    case EngineErrorKind::OverlayFailed: return "engine overlay failed";
    case EngineErrorKind::Protected:
      return profile.system_subject + " protects " + host::shown_path(error.path) +
             ", so Quillmar cannot change files there. Make a writable copy of the game folder first.";
    case EngineErrorKind::Filesystem: return host::failure_at("filesystem operation failed", error.path, error.io);
  }
  // The switch has no default, so a kind without a case ends here, with the path but not the
  // reason held in io.
  return "filesystem operation failed at " + host::shown_path(error.path);
}

}  // namespace platform::engine
