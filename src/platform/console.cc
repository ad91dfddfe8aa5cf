/*
 * Applies conio-style calls to a grid of cells kept in one array, row after row. Text goes from
 * put_text through put_char, which handles line ends, to put_glyph, which stores a cell and moves
 * the cursor; line_feed and scroll_up take over at the bottom of the window. The cursor is
 * relative to the window and stays inside it: window() and clear_window() reset it, goto_xy
 * ignores positions outside, and writing wraps. Colour changes alone do not bump the generation,
 * as no cell changes. A separate table maps bytes to Unicode.
 */
#include "platform/console.h"

#include <algorithm>

namespace frl::platform {

screen_model::screen_model() {
  cells_.fill(cell{});
}

void screen_model::window(int left, int top, int right, int bottom) {
  // Like conio, a window that does not fit the screen is refused and the old one stays.
  if (left < 1 || top < 1 || right > screen_cols || bottom > screen_rows || left > right ||
      top > bottom)
    return;
  // The cells and the current colours stay as they are; only the cursor moves, to the new window's
  // corner.
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cur_x_ = 1;
  cur_y_ = 1;
  ++generation_;
}

void screen_model::text_color(int fg) {
  // Keeps the low four bits, so 16 becomes 0.
  fg_ = fg & 15;
}

void screen_model::text_background(int bg) {
  // Keeps the low three bits, so 12 becomes 4.
  bg_ = bg & 7;
}

void screen_model::clear_window() {
  const cell blank{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  for (int row = top_; row <= bottom_; ++row)
    for (int col = left_; col <= right_; ++col) cells_[index(col, row)] = blank;
  cur_x_ = 1;
  cur_y_ = 1;
  ++generation_;
}

void screen_model::goto_xy(int x, int y) {
  // Positions outside the window are ignored, as conio does.
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  // In a window from column 10 to 30, x runs from 1 to 21, and 21 is screen column 30.
  cur_x_ = x;
  cur_y_ = y;
  ++generation_;
}

void screen_model::put_char(std::uint8_t ch) {
  if (ch == '\n') {
    cur_x_ = 1;
    line_feed();
  } else if (ch == '\r') {
    cur_x_ = 1;
  } else {
    put_glyph(ch);
    // put_glyph has already bumped the generation for this character.
    return;
  }
  ++generation_;
}

void screen_model::put_glyph(std::uint8_t ch) {
  // No range check is needed here: the cursor lies inside the window and the window inside the
  // screen.
  cells_[index(cursor_col(), cursor_row())] =
      cell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  // The cursor wraps as soon as the last column is written, so writing the window's bottom right
  // cell scrolls the window at once.
  if (++cur_x_ > right_ - left_ + 1) {
    // On the full screen, a glyph written at (80, 25) takes x to 81, so x returns to 1 and the
    // scroll leaves that glyph in row 24.
    cur_x_ = 1;
    line_feed();
  }
  ++generation_;
}

void screen_model::put_text(std::string_view text) {
  // A plain char may be signed; the cast keeps bytes from 0x80 up as 128..255.
  for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

const cell& screen_model::at(int col, int row) const {
  static const cell outside{};
  if (col < 1 || row < 1 || col > screen_cols || row > screen_rows) return outside;
  return cells_[index(col, row)];
}

std::size_t screen_model::index(int col, int row) {
  // (1, 1) is 0, (1, 2) is 80 and (80, 25) is 1999, the last cell. Callers check the range.
  return static_cast<std::size_t>((row - 1) * screen_cols + (col - 1));
}

void screen_model::line_feed() {
  if (cur_y_ < bottom_ - top_ + 1)
    ++cur_y_;
  else
    scroll_up();
}

void screen_model::scroll_up() {
  // Goes from the top down, so each row is copied up before it is overwritten. Cells beside the
  // window are not touched, and a window of one row is only blanked.
  for (int row = top_; row < bottom_; ++row)
    for (int col = left_; col <= right_; ++col)
      cells_[index(col, row)] = cells_[index(col, row + 1)];
  // The new row takes the colours current now, not those of the row that moved up.
  const cell blank{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  for (int col = left_; col <= right_; ++col) cells_[index(col, bottom_)] = blank;
}

namespace {

// Code page 437 as Unicode. The control range shows the PC's glyphs; 0 shows as a blank.
constexpr char32_t cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t cp437_to_unicode(std::uint8_t ch) {
  return cp437[ch];
}

}  // namespace frl::platform
