// Draws a screen with the inline terminal backend and then writes a line on standard output, for
// the terminal tests. Prints "no terminal" when the backend declines.
#include <cstdio>

#include "platform/console.h"
#include "platform/terminal.h"

int main() {
  auto term = frl::platform::make_inline_terminal();
  if (!term) {
    std::puts("no terminal");
    return 0;
  }
  frl::platform::screen_model m;
  m.text_color(15);
  m.text_background(1);
  m.put_text("TOP \xC9\xCD\xBB");
  m.goto_xy(1, 2);
  m.text_color(14);
  m.put_text("second");
  m.goto_xy(1, 24);
  m.put_text("last but one");
  m.window(1, 1, 80, 25);
  m.goto_xy(1, 25);
  term->present(m);
  std::puts("after");
  std::fflush(stdout);
  return 0;
}
