// The progress of a pass on a terminal: one status line at the bottom of the screen naming the
// file being worked on, n of N, and a bar of the files done. It is drawn into the screen model's
// bottom row and shown by the terminal in place, so it never scrolls the opening box; messages
// scroll up above it.
//
// On a terminal a file's own console line ("Processing NAME ...") is held back: it is written
// only when something else is said while that file is worked on, so that the message still names
// its file, and the console of a run that goes well keeps only its messages and the pass summary.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal.h"

namespace frl {

class pass_progress {
 public:
  // The columns of the status line: all but the screen's last, which the terminal would wrap at.
  static constexpr int width = platform::screen_cols - 1;
  static constexpr int row = platform::screen_rows;
  static constexpr int bar_cells = 20;

  // A pass over `total` files begins; without a terminal nothing is shown.
  void begin(platform::screen_model& model, platform::console_backend* terminal, int total);
  // Whether a status line is kept (a pass on a terminal).
  bool active() const { return terminal_ != nullptr; }
  // File n (from 1) of the pass begins; `line` is its console line, held back.
  void file(std::string_view name, int n, std::string line);
  // The file's work is over: its held line is no longer wanted.
  void file_over() { held_.clear(); }
  // The pass is over (also when the run ends inside it): the line goes and the row is restored.
  void end();

  // Before other console output: the status line is taken away, and what must be written before
  // the output (the held line of the file it concerns) is returned.
  std::string before_output();
  // After it: the status line comes back when the output ended its line.
  void after_output(bool line_ended);

 private:
  void draw();

  platform::screen_model* model_ = nullptr;
  platform::console_backend* terminal_ = nullptr;
  int total_ = 0, n_ = 0;
  std::string name_, held_;
  bool shown_ = false;                       // the status line is on the terminal
  std::array<platform::cell, width> saved_;  // the model's row as it was before the pass
};

}  // namespace frl
