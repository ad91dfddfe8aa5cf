// The PC text palette on a terminal: which of the terminal's colours shows each PC colour pair.
#pragma once

namespace frl::platform {

// A colour pair as the terminal shows it: ANSI colour numbers (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white; 8 to 15 their bright forms; higher numbers from
// a 256-colour palette), and whether the foreground is bold, which is how a terminal of eight
// colours shows a bright one.
struct terminal_pair {
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool operator==(const terminal_pair&) const = default;
};

// The terminal pair for PC foreground 0..15 on background 0..7, on a terminal whose description
// gives it `colors` colours (terminfo's colors: 8, 16, 88, 256, ...).
//
// With 256 colours brown is the palette's own. With 16 the ANSI yellow stands in for it, as in
// the VGA palette the ANSI colours come from. With eight a bright colour is the bold form of its
// base colour; where that makes a pair the screen meant to be two colours one colour (yellow on
// brown, the fields, would be yellow on yellow), a readable stand-in is taken: on brown the text
// keeps its colour and red is the background, on any other background the text is black or
// grey, whichever stands out. A pair of one colour on purpose (a shadow) stays as it is.
terminal_pair terminal_colors(int pc_fg, int pc_bg, int colors);

// The colour numbers of the older terminfo capabilities (setf, setb), which count in the PC's
// own order: the ANSI colour given, in that order.
int pc_order(int ansi);

}  // namespace frl::platform
