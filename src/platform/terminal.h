// Showing the console model on a real terminal, and reading keys from it.
#pragma once

#include <memory>
#include <optional>

#include "platform/console.h"

namespace frl::platform {

// A key as the PC keyboard delivers it: a character code, or an extended key (a zero followed by
// a second code), kept apart so that an extended 59 (F1) is never the character ";" (59).
struct key {
  int code = 0;
  bool extended = false;
  bool operator==(const key&) const = default;
};

namespace keys {
inline constexpr key backspace{8, false}, enter{13, false}, esc{27, false};
inline constexpr key f1{59, true}, f2{60, true}, f3{61, true}, f4{62, true}, home{71, true},
    up{72, true}, pgup{73, true}, left{75, true}, right{77, true}, end{79, true}, down{80, true},
    pgdn{81, true};
}  // namespace keys

class key_source {
 public:
  virtual ~key_source() = default;
  virtual key read_key() = 0;  // blocks until a key arrives
  // True when the next key is already there: it came with the one just read, as the keys of a
  // paste do (or a paste the terminal marks as one goes on), faster than anyone types.
  virtual bool key_waiting() { return false; }
  // Tells the operator that a key was not taken.
  virtual void ring_bell() {}
};

// Presents the model; present() redraws what changed.
class console_backend {
 public:
  virtual ~console_backend() = default;
  virtual void present(const screen_model& model) = 0;
  // A status line: one row of the model drawn over the terminal's current line, in place, all
  // but its last column (so the terminal never wraps), with the cursor left at the line's start,
  // where later output overwrites it. clear_row blanks that line again.
  virtual void present_row(const screen_model& model, int row) {
    (void)model;
    (void)row;
  }
  virtual void clear_row() {}
};

// Full-screen session on the terminal (ncurses, keypad mode): for frlsetup. Shows the model and
// turns terminal keys into PC key codes, the same way in every locale: bytes that form a UTF-8
// character give its code page 437 code, any other byte its own value. The terminal's bracketed
// paste is asked for; inside a paste, line ends and other control characters are dropped, so a
// paste is text for one field. Ends the session (restoring the terminal) on destruction.
class terminal_session : public console_backend, public key_source {
 public:
  // nullptr when standard input/output is not a terminal, or it is smaller than 80 x 25; then
  // *why says so.
  static std::unique_ptr<terminal_session> start(const char** why);
  virtual ~terminal_session() = default;
};

// Draws the model once on a terminal without taking it over (terminfo), leaving the cursor on
// the bottom row so that later output on standard output scrolls the picture up: for frl's
// opening screen. nullptr when standard output is not a terminal.
std::unique_ptr<console_backend> make_inline_terminal();

}  // namespace frl::platform
