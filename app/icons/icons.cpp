#include "app/icons/icons.hpp"

#include <algorithm>
#include <cmath>

namespace app::icons {
namespace {

struct Step {
  double limit;
  std::uint32_t title_bar;
  std::uint32_t tray;
};

constexpr std::array<Step, 7> steps{{
    {1.0, 32, 16},
    {1.25, 40, 20},
    {1.5, 48, 24},
    {1.75, 56, 28},
    {2.0, 64, 32},
    {2.5, 80, 40},
    {3.0, 96, 48},
}};
constexpr Step last_step{0.0, 128, 64};

const Step& step_for(double scale) {
  // A scale that is not a number compares with no limit.
  for (const Step& step : steps) {
    if (scale <= step.limit) return step;
  }
  return last_step;
}

struct Colour {
  double r, g, b, a;
};

// Draws "over" with straight (not premultiplied) colours.
Colour over(Colour top, Colour bottom) {
  const double a = top.a + bottom.a * (1 - top.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// The shapes, in a unit square with y down.
bool in_rounded_square(double x, double y) {
  constexpr double inset = 0.04, radius = 0.22;
  const double dx = std::max({inset + radius - x, 0.0, x - (1 - inset - radius)});
  const double dy = std::max({inset + radius - y, 0.0, y - (1 - inset - radius)});
  if (x < inset || x > 1 - inset || y < inset || y > 1 - inset) return false;
  return dx * dx + dy * dy <= radius * radius;
}

// The feather's vane: an ellipse along the diagonal, up and to the right.
bool in_vane(double x, double y) {
  constexpr double cx = 0.56, cy = 0.44, along = 0.36, across = 0.13;
  const double u = ((x - cx) - (y - cy)) / std::sqrt(2.0);
  const double v = ((x - cx) + (y - cy)) / std::sqrt(2.0);
  // A little narrower towards the nib.
  const double width = across * (u < 0 ? 0.8 : 1.0);
  return (u * u) / (along * along) + (v * v) / (width * width) <= 1;
}

// The shaft, from the nib low on the left to the vane's tip.
bool on_shaft(double x, double y) {
  constexpr double x0 = 0.20, y0 = 0.82, x1 = 0.74, y1 = 0.28, half_width = 0.022;
  const double dx = x1 - x0, dy = y1 - y0;
  const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double px = x0 + t * dx - x, py = y0 + t * dy - y;
  return px * px + py * py <= half_width * half_width;
}

}  // namespace

std::uint32_t title_bar_size(double scale) { return step_for(scale).title_bar; }
std::uint32_t tray_size(double scale) { return step_for(scale).tray; }

shell::RgbaImage icon_bitmap(std::uint32_t size) {
  size = std::clamp<std::uint32_t>(size, 1, 1024);
  shell::RgbaImage image;
  image.width = size;
  image.height = size;
  image.pixels.resize(std::size_t{4} * size * size);
  constexpr int samples = 4;  // per axis, for smooth edges
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t column = 0; column < size; ++column) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = (column + (sx + 0.5) / samples) / size;
          const double y = (row + (sy + 0.5) / samples) / size;
          Colour c{0, 0, 0, 0};
          if (in_rounded_square(x, y)) {
            // Deep teal, a little lighter at the top.
            c = {0.10 + 0.06 * (1 - y), 0.30 + 0.08 * (1 - y), 0.36 + 0.08 * (1 - y), 1};
          }
          if (in_vane(x, y)) c = over({0.96, 0.92, 0.82, 1}, c);
          if (on_shaft(x, y)) c = over({0.80, 0.64, 0.27, 1}, c);
          // Averaged premultiplied, turned back to straight below.
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      std::uint8_t* pixel = &image.pixels[(std::size_t{row} * size + column) * 4];
      const double n = samples * samples;
      auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      if (a > 0) {
        pixel[0] = byte(r / a);
        pixel[1] = byte(g / a);
        pixel[2] = byte(b / a);
      }
      pixel[3] = byte(a / n);
    }
  }
  return image;
}

}  // namespace app::icons
