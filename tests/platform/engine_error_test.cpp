/*
 * Pins the exact words a player reads for engine errors, and the choice between a protected path
 * and a plain file system error. Errors are built by the named makers of EngineError and put into
 * words by fmt_engine_error(), which also takes a host profile because some sentences depend on
 * the system. Both profiles are fixed values, so the Windows and the Linux texts are tested on one
 * machine.
 */
#include "platform/engine/engine_error.hpp"

#include <gtest/gtest.h>

namespace platform::engine {
namespace {

const auto windows = host::windows_profile("C:\\Users\\p\\AppData\\Roaming");
const auto linux = host::linux_profile({"x86_64", {}, {}});

TEST(EngineError, TextsByteForByte) {
  const std::filesystem::path path = "C:\\Games\\MOHAA\\MOHAA.exe";
  // Used in two cases below: the protected text leaves the system's words out, while the
  // filesystem text ends with them.
  const auto denied = std::make_error_code(std::errc::permission_denied);
  const struct {
    EngineError error;
    const char* text;
  } cases[] = {
      {EngineError::ambiguous(), "both OpenMoHAA and Reborn are installed; choose which engine to use"},
      {EngineError::saved_unavailable(EngineChoice::Openmohaa),
       "saved engine Openmohaa is no longer available; choose another engine explicitly"},
      {EngineError::selected_unavailable(EngineChoice::Original), "selected engine Original is not available"},
      {EngineError::no_engine(), "this host supports no Quillmar engine"},
      {EngineError::unsupported(EngineChoice::Reborn, EnginePlatform::Macos), "Reborn is not supported on macOS"},
      {EngineError::unsupported(EngineChoice::Openmohaa, EnginePlatform::Unsupported),
       "Openmohaa is not supported on this operating system"},
      {EngineError::games_running({"MOHAA.exe", "moh_spearhead.exe"}),
       "close these game programs before changing engines: [\"MOHAA.exe\", \"moh_spearhead.exe\"]"},
      {EngineError::games_running({"we\"ird\\name.exe"}),
       "close these game programs before changing engines: [\"we\\\"ird\\\\name.exe\"]"},
      {EngineError::running_check_failed(), "the running-game check did not complete; engine files were not changed"},
      {EngineError::unsupported_state_format(255), "unsupported engine state format 255"},
      {EngineError::malformed_state("expected value at line 1"), "engine state is malformed"},
      {EngineError::overlay_failed("rename failed"), "engine overlay failed"},
      {EngineError::protected_path(path, denied),
       "Windows protects C:\\Games\\MOHAA\\MOHAA.exe, so Quillmar cannot change files there. Make a writable "
       "copy of the game folder first."},
      {EngineError::filesystem(path, denied),
       "filesystem operation failed at C:\\Games\\MOHAA\\MOHAA.exe: Permission denied"},
      // A full disk under our temporaries: the system's error and the folder the player knows.
      {EngineError::filesystem("/games/mohaa/.quillmar-engines/reborn/.quillmar-tmp-a1b2c3",
                               std::make_error_code(std::errc::no_space_on_device)),
       "filesystem operation failed at /games/mohaa/.quillmar-engines/reborn: No space left on device"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_engine_error(c.error, windows), c.text);
}

TEST(EngineError, LinuxNamesItsOwnSystem) {
  // An empty error code is enough here, since the protected text does not use it.
  const auto error = EngineError::protected_path("/opt/mohaa/MOHAA.exe", {});
  EXPECT_EQ(fmt_engine_error(error, linux),
            "Your system protects /opt/mohaa/MOHAA.exe, so Quillmar cannot change files there. Make a writable "
            "copy of the game folder first.");
  // For macOS the same error says that Reborn is not supported; on Linux the sentence names what
  // is needed instead.
  EXPECT_EQ(fmt_engine_error(EngineError::unsupported(EngineChoice::Reborn, EnginePlatform::Linux), linux),
            "Reborn needs Wine, which Quillmar did not find");
}

TEST(EngineError, OnlyAPermissionRefusalIsProtected) {
  // A read-only file system counts as protected as well: a copy elsewhere helps there just as it
  // does with missing rights. A full disk or a missing file is no matter of permission and stays a
  // filesystem error.
  const struct {
    std::errc code;
    EngineErrorKind kind;
  } cases[] = {
      {std::errc::permission_denied, EngineErrorKind::Protected},
      {std::errc::operation_not_permitted, EngineErrorKind::Protected},
      {std::errc::read_only_file_system, EngineErrorKind::Protected},
      {std::errc::no_such_file_or_directory, EngineErrorKind::Filesystem},
      {std::errc::no_space_on_device, EngineErrorKind::Filesystem},
      {std::errc::io_error, EngineErrorKind::Filesystem},
  };
  for (const auto& c : cases) {
    const auto error = engine_error_for_change("/g/MOHAA.exe", std::make_error_code(c.code));
    EXPECT_EQ(error.kind, c.kind) << std::make_error_code(c.code).message();
    EXPECT_EQ(error.path, "/g/MOHAA.exe");
    // The kind is added to the original error code and does not replace it, so a caller can still
    // ask for the exact cause.
    EXPECT_EQ(error.io, c.code);
  }
}

}  // namespace
}  // namespace platform::engine
