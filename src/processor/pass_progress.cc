// The status line of a pass, and the processor's hooks for it.
#include "processor/pass_progress.h"

#include <string>
#include <utility>

#include "processor/processor.h"

namespace frl {

namespace {

constexpr int blue = 1, cyan = 3, light_cyan = 11, yellow = 14, white = 15;
constexpr std::uint8_t block_full = 219, block_light = 176;  // code page 437
// The bar's first column: the name and counter take the columns before it.
constexpr int bar_col = pass_progress::width - pass_progress::bar_cells - 6;

}  // namespace

void pass_progress::begin(platform::screen_model& model, platform::console_backend* terminal,
                          int total) {
  end();
  if (!terminal) return;
  model_ = &model;
  terminal_ = terminal;
  total_ = total;
  for (int col = 1; col <= width; ++col)
    saved_[static_cast<std::size_t>(col - 1)] = model.at(col, row);
}

void pass_progress::file(std::string_view name, int n, std::string line) {
  if (!active()) return;
  name_ = name;
  n_ = n;
  held_ = std::move(line);
  draw();
  terminal_->present_row(*model_, row);
  shown_ = true;
}

void pass_progress::end() {
  if (!active()) return;
  if (shown_) terminal_->clear_row();
  // The model's row as it was, and its window, cursor and colours as the pass found them.
  platform::screen_model& m = *model_;
  const int l = m.win_left(), t = m.win_top(), r = m.win_right(), b = m.win_bottom();
  const int x = m.where_x(), y = m.where_y(), fg = m.fg(), bg = m.bg();
  m.window(1, row, platform::screen_cols, row);
  for (const platform::cell& c : saved_) {
    m.text_color(c.fg);
    m.text_background(c.bg);
    m.put_glyph(c.ch);
  }
  m.window(l, t, r, b);
  m.goto_xy(x, y);
  m.text_color(fg);
  m.text_background(bg);
  *this = pass_progress();
}

std::string pass_progress::before_output() {
  if (!active()) return {};
  if (shown_) terminal_->clear_row();
  shown_ = false;
  return std::exchange(held_, {});
}

void pass_progress::after_output(bool line_ended) {
  if (!active() || !line_ended || shown_ || n_ == 0) return;
  draw();
  terminal_->present_row(*model_, row);
  shown_ = true;
}

void pass_progress::draw() {
  platform::screen_model& m = *model_;
  // Drawing leaves the window, cursor and colours as they were: the Part's screens and messages
  // that write through the window routines later find them unchanged.
  const int l = m.win_left(), t = m.win_top(), r = m.win_right(), b = m.win_bottom();
  const int x = m.where_x(), y = m.where_y(), fg = m.fg(), bg = m.bg();
  m.window(1, row, platform::screen_cols, row);
  m.text_background(blue);
  // Writes up to column `last`; the screen's last column is never written, so the one-row
  // window never scrolls.
  auto put = [&](std::string_view text, int colour, int last = width) {
    m.text_color(colour);
    for (char c : text)
      if (m.where_x() <= last) m.put_glyph(static_cast<std::uint8_t>(c));
  };
  auto pad_to = [&](int last) {
    while (m.where_x() <= last) m.put_glyph(' ');
  };

  put(" " + std::to_string(n_) + " of " + std::to_string(total_) + "  ", yellow, bar_col - 2);
  put(name_, white, bar_col - 2);
  if (total_ > 0) {
    pad_to(bar_col - 1);
    const int done = n_ > 0 ? n_ - 1 : 0;  // files whose work is over
    const int filled = done * bar_cells / total_;
    put("[", white);
    put(std::string(static_cast<std::size_t>(filled), static_cast<char>(block_full)), light_cyan);
    put(std::string(static_cast<std::size_t>(bar_cells - filled), static_cast<char>(block_light)),
        cyan);
    std::string percent = std::to_string(done * 100 / total_) + "%";
    put("] " + std::string(4 - std::min<std::size_t>(4, percent.size()), ' ') + percent, white);
  }
  pad_to(width);

  m.window(l, t, r, b);
  m.goto_xy(x, y);
  m.text_color(fg);
  m.text_background(bg);
}

void processor::progress_begin(int total) {
  // Quiet, nothing shows a pass that brings no news: not even the status line.
  progress_.begin(svc_.screen_model, quiet_ ? nullptr : svc_.terminal, total);
}

void processor::file_begins(std::string_view name, int n, std::string line) {
  if (quiet_) return;
  // A dry run's plan of the file names it: the file's own line would only repeat the name.
  if (dry_run_) line.clear();
  if (held_) {
    held_->push_back({held_piece::kind::file_line, std::move(line), std::string(name), n});
    return;
  }
  if (progress_.active())
    progress_.file(name, n, std::move(line));
  else if (!line.empty())
    say(line);
}

void processor::progress_file_over() {
  progress_.file_over();
}

void processor::progress_end() {
  progress_.end();
}

void processor::make_way_for_output() {
  say("");
}

void processor::output_ended(bool line_ended) {
  progress_.after_output(line_ended);
}

}  // namespace frl
