// Shows each key a terminal session delivers, for the terminal tests: "ready" on row 1, a few
// cp437 characters in colour on row 3, and from row 5 down one line per key read, "c<code>" for a
// character and "x<code>" for an extended key, scrolling. "q" ends the program.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

int main() {
  const char* why = nullptr;
  auto term = frl::platform::terminal_session::start(&why);
  if (!term) {
    std::fprintf(stderr, "key_echo: %s\n", why);
    return 1;
  }
  frl::platform::screen_model m;
  m.window(1, 3, 80, 3);
  m.text_color(14);
  m.text_background(6);
  m.put_text("\xC9\xCD\xBB\xBA\xB0 box");
  m.window(1, 1, 80, 1);
  m.text_color(7);
  m.text_background(0);
  m.put_text("ready");
  m.window(1, 5, 80, 24);
  for (;;) {
    term->present(m);
    frl::platform::key k = term->read_key();
    if (k == frl::platform::key{'q', false}) break;
    m.put_text((k.extended ? "x" : "c") + std::to_string(k.code) + "\n");
  }
  return 0;
}
