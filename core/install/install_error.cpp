/*
 * Turns an identification failure into one line of display text; the path is converted for display
 * first, since several cases share it.
 */
#include "core/install/install_error.hpp"

#include "host/regular_file.hpp"
#include "host/shown_path.hpp"

namespace core::install {

std::string InstallError::message() const {
  // A path that is not valid text is shown with replacement characters.
  const std::string shown = host::shown_path(path);
  switch (kind) {
    case Kind::NotADirectory: return "install path is not a directory: " + shown;
    case Kind::NoDataDirectory: return "no main, mainta, or maintt data directory found in " + shown;
    case Kind::CopyIncomplete: return "installation copy is incomplete: " + shown;
    case Kind::Inspect:
      if (source == host::unusable_path_error()) return "install path cannot be used: " + source.message();
      return "could not inspect " + shown;
  }
  // Reached only if `kind` holds a value outside the enumeration; without a default label, a
  // compiler can still warn about an unhandled kind.
  return "could not inspect " + shown;
}

}  // namespace core::install
