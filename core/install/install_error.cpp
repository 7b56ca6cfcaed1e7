#include "core/install/install_error.hpp"

#include "host/display_path.hpp"

namespace core::install {

std::string InstallError::message() const {
  // A path that is not valid text is shown with replacement characters.
  const std::string shown = host::display_path(path);
  switch (kind) {
    case Kind::NotADirectory: return "install path is not a directory: " + shown;
    case Kind::NoDataDirectory: return "no main, mainta, or maintt data directory found in " + shown;
    case Kind::CopyIncomplete: return "installation copy is incomplete: " + shown;
    case Kind::Inspect: return "could not inspect " + shown;
  }
  return "could not inspect " + shown;
}

}  // namespace core::install
