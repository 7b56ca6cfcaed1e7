/*
 * Checks tray icon bitmaps and menus, converts pixels for the bus, and gives tray errors their
 * texts. The checks only answer yes or no, and the conversion does not call them, so a caller
 * checks first.
 */
#include "shell/services/tray_icon.hpp"

#include <set>

namespace shell::services {

std::string_view message(TrayError error) {
  switch (error) {
    case TrayError::NoNotificationArea: return "no notification area is available on this desktop";
    case TrayError::NoSessionBus: return "the desktop session bus is not available";
    case TrayError::InvalidIcon: return "the tray icon bitmap is not valid";
    case TrayError::InvalidMenu: return "the tray menu is not valid";
    case TrayError::NameNotAcquired: return "the tray icon could not claim its name on the session bus";
    case TrayError::ExportFailed: return "the tray icon could not be published on the session bus";
    case TrayError::RegistrationRefused: return "the desktop's notification area refused the tray icon";
    case TrayError::MenuFailed: return "the tray menu could not be made";
  }
  return "the tray icon failed";
}

bool is_valid(const IconBitmap& icon) {
  constexpr int max_side = 1024;
  // The side limit comes before the product, which keeps it small: 32 by 32 needs exactly 4096
  // bytes.
  if (icon.width <= 0 || icon.height <= 0 || icon.width > max_side || icon.height > max_side) {
    return false;
  }
  return icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4;
}

bool is_valid(const std::vector<TrayMenuEntry>& menu) {
  std::set<std::string> ids;
  for (const auto& entry : menu) {
    if (entry.separator) continue;
    // insert reports false for an id already seen. Separators are skipped, so they need no id, and
    // an empty menu passes.
    if (entry.id.empty() || !ids.insert(entry.id).second) return false;
  }
  return true;
}

std::vector<std::uint8_t> rgba_to_network_argb(const IconBitmap& icon) {
  std::vector<std::uint8_t> out(icon.rgba.size());
  // R, G, B, A of 10, 20, 30, 255 becomes 255, 10, 20, 30. Writing i + 3 < size avoids a
  // subtraction that would wrap on an empty bitmap.
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 3];
    out[i + 1] = icon.rgba[i];
    out[i + 2] = icon.rgba[i + 1];
    out[i + 3] = icon.rgba[i + 2];
  }
  return out;
}

}  // namespace shell::services
