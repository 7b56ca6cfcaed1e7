// The failure of identifying a game folder, with its display texts.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace core::install {

struct InstallError {
  enum class Kind {
    NotADirectory,    // the path as the caller passed it
    NoDataDirectory,  // the canonical game folder
    CopyIncomplete,   // the canonical game folder
    Inspect,          // a path and the error (in the text only for a path refused)
  };
  Kind kind;
  std::filesystem::path path;
  std::error_code source;

  // "install path is not a directory: {path}", "no main, mainta, or maintt
  // data directory found in {path}", "installation copy is incomplete:
  // {path}", "could not inspect {path}" (or "install path cannot be used: …").
  std::string message() const;
};

// The display text of an identification failure.
inline std::string fmt_install_error(const InstallError& error) { return error.message(); }

}  // namespace core::install
