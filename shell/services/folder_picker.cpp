/*
 * Turns a picker error into fixed text; the last return covers values outside the enum.
 */
#include "shell/services/folder_picker.hpp"

namespace shell::services {

std::string_view message(PickerError error) {
  switch (error) {
    case PickerError::ClosedUnexpectedly: return "the folder picker closed unexpectedly";
  }
  return "the folder picker closed unexpectedly";
}

}  // namespace shell::services
