#include "platform/terminal_colors.h"

namespace frl::platform {
namespace {

// The PC palette's order (black, blue, green, cyan, red, magenta, brown, grey) as ANSI colours.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int pc_brown = 6;
constexpr int palette_brown = 130;  // #af5f00 in the 256-colour palette
constexpr int ansi_black = 0, ansi_red = 1, ansi_grey = 7;

bool light(int ansi) {
  return ansi == 2 || ansi == 3 || ansi == 6 || ansi == 7;
}

}  // namespace

terminal_pair terminal_colors(int pc_fg, int pc_bg, int colors) {
  pc_fg &= 15;
  pc_bg &= 7;
  const int fg_base = ansi_of_pc[pc_fg & 7];
  const bool bright = pc_fg >= 8;
  terminal_pair out;
  out.bg = ansi_of_pc[pc_bg];
  if (colors >= 16) {
    out.fg = fg_base + (bright ? 8 : 0);
    if (colors >= 256) {
      if (pc_bg == pc_brown) out.bg = palette_brown;
      if (pc_fg == pc_brown) out.fg = palette_brown;
    }
    return out;
  }
  out.fg = fg_base;
  out.bold = bright;
  // Only a bright colour over its own base colour becomes one colour here.
  if (out.fg == out.bg && pc_fg != pc_bg) {
    if (pc_bg == pc_brown) {
      out.bg = ansi_red;
    } else {
      out.fg = light(out.bg) ? ansi_black : ansi_grey;
      out.bold = false;
    }
  }
  return out;
}

int pc_order(int ansi) {
  // The mapping is its own inverse: it swaps red with blue and yellow with cyan.
  if (ansi >= 0 && ansi < 8) return ansi_of_pc[ansi];
  if (ansi >= 8 && ansi < 16) return ansi_of_pc[ansi - 8] + 8;
  return ansi;
}

}  // namespace frl::platform
