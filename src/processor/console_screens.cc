// The opening box, the window routines it is drawn with, and close_it.
#include "processor/processor.h"

namespace frl {

namespace {

// Code page 437 double-line frame characters.
constexpr std::uint8_t frame_top_left = 201, frame_top_right = 187, frame_bottom_left = 200,
                       frame_bottom_right = 188, frame_horizontal = 205, frame_vertical = 186;

constexpr int black = 0, blue = 1, cyan = 3, yellow = 14, white = 15;

}  // namespace

void processor::screen() {
  platform::screen_model& m = svc_.screen_model;
  m.window(left, top, right, bottom);
  m.text_color(fground);
  m.text_background(bground);
  m.clear_window();
}

void processor::border() {
  // The frame's right edge is one column in from the window's last column, which stays empty.
  platform::screen_model& m = svc_.screen_model;
  const int w = right - left;
  const int h = bottom - top + 1;
  auto put = [&](int x, int y, std::uint8_t ch) {
    m.goto_xy(x, y);
    m.put_char(ch);
  };
  put(1, 1, frame_top_left);
  put(w, 1, frame_top_right);
  put(1, h, frame_bottom_left);
  put(w, h, frame_bottom_right);
  for (int x = 2; x <= w - 1; ++x) {
    put(x, 1, frame_horizontal);
    put(x, h, frame_horizontal);
  }
  for (int y = 2; y <= h - 1; ++y) {
    put(1, y, frame_vertical);
    put(w, y, frame_vertical);
  }
}

void processor::opening_screen() {
  platform::screen_model& m = svc_.screen_model;
  auto box = [&](int l, int t, int r, int b, int fg, int bg) {
    left = l;
    top = t;
    right = r;
    bottom = b;
    fground = fg;
    bground = bg;
    screen();
  };
  auto write_at = [&](int x, int y, std::string_view text) {
    m.goto_xy(x, y);
    m.put_text(text);
  };

  box(1, 1, 80, 25, white, black);
  // The shadow: its frame is drawn cyan on cyan, so only the colour shows.
  box(22, 10, 62, 19, white, cyan);
  m.text_color(cyan);
  border();
  // The main box, two columns left of and one row above the shadow.
  box(20, 9, 60, 18, white, blue);
  m.text_color(cyan);
  border();

  m.text_color(white);
  write_at(5, 2, "       Ferrolith  2.6");
  write_at(5, 6, "Upload processing for a BBS");
  m.text_color(yellow);
  write_at(2, 4, " All Purpose Compressed File Utility ");
  write_at(3, 8, "Unpacks, scans, converts and moves");

  // The whole screen again, cursor at the start of the bottom row, where later output begins.
  m.window(1, 1, 80, 25);
  m.goto_xy(1, 25);
  if (!quiet_) present();
}

void processor::close_it() {
  conf.close();
  log.close();
  srcbbs.close();
  destbbs.close();
  backbbs.close();
  list.close();
  logo.close();
  comment.close();
  // The streams other routines keep open only for a moment.
  bad_bbs.close();
  con_source.close();
  con_destin.close();
}

}  // namespace frl
