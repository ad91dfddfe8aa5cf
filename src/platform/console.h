// The PC text console, as a model: an 80 x 25 grid of cells, each a code page 437 character with
// a foreground (0..15) and background (0..7) colour, plus the conio-style state that writes into
// it (the current text window given by its corners, a window-relative cursor, current colours).
//
// Screens write into the model only; a backend shows it (the terminal backend in terminal.h) or a
// test reads it back (the model is its own memory backend).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace frl::platform {

inline constexpr int screen_cols = 80;
inline constexpr int screen_rows = 25;

struct cell {
  std::uint8_t ch = ' ';  // code page 437
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const cell&) const = default;
};

class screen_model {
 public:
  screen_model();

  // Window corners in screen coordinates, 1-based and inclusive (conio's window()).
  void window(int left, int top, int right, int bottom);
  void text_color(int fg);
  void text_background(int bg);
  // Fills the window with blanks in the current background colour; cursor to (1, 1).
  void clear_window();
  // Window-relative cursor, 1-based.
  void goto_xy(int x, int y);
  int where_x() const { return cur_x_; }
  int where_y() const { return cur_y_; }
  // Writes at the cursor in the current colours and advances it. "\n" goes to the start of the
  // next line, "\r" to the start of this one; at the window's bottom the window scrolls up.
  void put_char(std::uint8_t ch);
  void put_text(std::string_view text);
  // Writes the character's own glyph, control codes included ("\n" shows as its cp437 sign).
  void put_glyph(std::uint8_t ch);

  const cell& at(int col, int row) const;  // screen coordinates, 1-based
  int win_left() const { return left_; }
  int win_top() const { return top_; }
  int win_right() const { return right_; }
  int win_bottom() const { return bottom_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  // Screen position of the cursor (for backends).
  int cursor_col() const { return left_ + cur_x_ - 1; }
  int cursor_row() const { return top_ + cur_y_ - 1; }

  // Bumped on every change, so a backend can tell whether it needs to redraw.
  std::uint64_t generation() const { return generation_; }

 private:
  static std::size_t index(int col, int row);
  void line_feed();
  void scroll_up();
  std::array<cell, screen_cols * screen_rows> cells_;
  int left_ = 1, top_ = 1, right_ = screen_cols, bottom_ = screen_rows;
  int cur_x_ = 1, cur_y_ = 1;
  int fg_ = 7, bg_ = 0;
  std::uint64_t generation_ = 0;
};

// The Unicode character a code page 437 byte shows as.
char32_t cp437_to_unicode(std::uint8_t ch);

}  // namespace frl::platform
