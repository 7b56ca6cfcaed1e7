// The program's icon as raw RGBA bitmaps at twelve sizes, drawn in code (a
// quill on a rounded square), and the choice of size by the main window's
// scale factor for the title bar and the tray.
#pragma once

#include <array>
#include <cstdint>

#include "shell/types.hpp"

namespace app::icons {

inline constexpr std::array<std::uint32_t, 12> icon_sizes{16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 128};

// Up to 1.0: 32; up to 1.25: 40; 1.5: 48; 1.75: 56; 2.0: 64; 2.5: 80;
// 3.0: 96; above 3.0 (or not a number): 128.
std::uint32_t title_bar_size(double scale);
// The same steps from 16 to 64.
std::uint32_t tray_size(double scale);

// The icon drawn at `size` pixels a side (one of `icon_sizes`; another size
// is drawn all the same): 4 * size * size bytes, not premultiplied.
shell::RgbaImage icon_bitmap(std::uint32_t size);

inline shell::RgbaImage title_bar_icon(double scale) { return icon_bitmap(title_bar_size(scale)); }
inline shell::RgbaImage tray_icon(double scale) { return icon_bitmap(tray_size(scale)); }

}  // namespace app::icons
