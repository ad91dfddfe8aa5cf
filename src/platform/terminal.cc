#include "platform/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/console.h"
#include "platform/terminal_colors.h"

// Last: term.h defines capability names (columns, lines, ...) as macros.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace frl::platform {
namespace {

// Whether the locale's character set is UTF-8. LC_CTYPE is taken from the environment, as the
// wide-character curses library needs.
bool utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// What a cp437 character shows as where Unicode cannot be written: lines and corners as their
// nearest ASCII forms, other characters outside ASCII as "?".
char ascii_of(std::uint8_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<char>(ch);
  switch (ch) {
    case 0:
    case 255:
      return ' ';
    case 179:
    case 186:
      return '|';
    case 196:
      return '-';
    case 205:
      return '=';
    case 219:
      return '#';
    case 176:
    case 177:
    case 178:
      return '.';
    case 191:
    case 192:
    case 217:
    case 218:
    case 187:
    case 188:
    case 200:
    case 201:
      return '+';
    default:
      return '?';
  }
}

// The cp437 code of a typed Unicode character, or -1 when the PC keyboard cannot produce it.
int cp437_of(wint_t wc) {
  if (wc < 128) return static_cast<int>(wc);
  for (int c = 128; c < 256; ++c)
    if (cp437_to_unicode(static_cast<std::uint8_t>(c)) == static_cast<char32_t>(wc)) return c;
  return -1;
}

// Curses key codes as the PC's extended codes (the second code after the zero). Keys the PC has
// no code for give 0 and are passed over.
int extended_code(int k) {
  if (k >= KEY_F(1) && k <= KEY_F(10)) return 59 + (k - KEY_F(1));
  switch (k) {
    case KEY_F(11):
      return 133;
    case KEY_F(12):
      return 134;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:  // the VT220 keys where the PC has Home and End, as rxvt names them
      return 71;
    case KEY_UP:
      return 72;
    case KEY_PPAGE:
    case KEY_A3:
      return 73;
    case KEY_LEFT:
      return 75;
    case KEY_B2:
      return 76;
    case KEY_RIGHT:
      return 77;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return 79;
    case KEY_DOWN:
      return 80;
    case KEY_NPAGE:
    case KEY_C3:
      return 81;
    case KEY_IC:
      return 82;
    case KEY_DC:
      return 83;
    case KEY_BTAB:
      return 15;
    default:
      return 0;
  }
}

class curses_session final : public terminal_session {
 public:
  curses_session(SCREEN* s, bool utf8) : screen_(s), utf8_(utf8) {
    set_term(screen_);
    cbreak();
    noecho();
    nonl();  // Enter arrives as CR (13), as on the PC
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    curs_set(1);
    if (has_colors()) {
      start_color();
      // The colours the terminal's description gives it decide how the PC's are shown.
      colors_ = COLORS;
      pairs_.fill(-1);
    }
    shown_.fill(cell{0, 0xff, 0xff});  // nothing shown yet: every cell differs
    // Bracketed paste: the terminal marks a paste, so that it can be kept to one field.
    putp("\x1b[?2004h");
    std::fflush(stdout);
  }

  ~curses_session() override {
    putp("\x1b[?2004l");
    std::fflush(stdout);
    endwin();
    delscreen(screen_);
  }

  void present(const screen_model& m) override {
    last_ = &m;
    for (int row = 1; row <= screen_rows; ++row)
      for (int col = 1; col <= screen_cols; ++col) {
        const cell& c = m.at(col, row);
        cell& was = shown_[static_cast<std::size_t>((row - 1) * screen_cols + col - 1)];
        if (c == was) continue;
        was = c;
        draw(col, row, c);
      }
    move(m.cursor_row() - 1, m.cursor_col() - 1);
    refresh();
  }

  key read_key() override {
    for (;;) {
      errno = 0;
      // Bytes, never the locale's characters: a locale that is not UTF-8 (or not installed)
      // would otherwise fail every read after the first byte it cannot convert.
      int r = wgetch(stdscr);
      if (r == ERR) {
        if (errno == EINTR) continue;  // a signal: read on
        // The end of input: the terminal was hung up while the hang-up signal was ignored.
        // ESC leaves every field, screen and the program without saving, where reading on
        // would spin on a terminal that is gone.
        return keys::esc;
      }
      if (r >= KEY_MIN) {
        int k = r;
        if (k == KEY_BACKSPACE) return keys::backspace;
        if (k == KEY_ENTER) return keys::enter;
        if (k == KEY_RESIZE) {
          // The terminal was resized: draw the whole screen again.
          shown_.fill(cell{0, 0xff, 0xff});
          clearok(curscr, TRUE);
          if (last_) present(*last_);
          continue;
        }
        if (int code = extended_code(k)) return key{code, true};
        continue;
      }
      const int wc = r;
      // A paste is text: its line ends and other control characters end no field.
      if (in_paste_ && (wc < 32 || wc == 127) && wc != 27) continue;
      if (wc == 127 || wc == 8) return keys::backspace;
      // Ctrl-@ arrives on the PC as the extended 3, never as a NUL character, which would end
      // the text of any field it was typed into.
      if (wc == 0) return key{3, true};
      if (wc == '\n' || wc == '\r') return keys::enter;
      if (wc == 27) {
        if (auto alt = after_escape()) {
          if (alt->code < 0) continue;  // a sequence this terminal's description does not know
          return *alt;
        }
        return keys::esc;
      }
      int code = wc < 0x80 ? wc : character_from(wc);
      if (code >= 0) return key{code, false};
    }
  }

  bool key_waiting() override {
    // Inside a paste its next byte may be a moment away; its end mark is taken here, so that
    // whoever drops the rest of a paste stops there and never waits for a key of its own.
    timeout(in_paste_ ? 100 : 0);
    int r = wgetch(stdscr);
    if (r == 27 && in_paste_) {
      timeout(0);
      int seq[5];
      int n = 0;
      for (const char* mark = "[201~"; n < 5; ++n) {
        seq[n] = wgetch(stdscr);
        if (seq[n] != mark[n]) break;
      }
      if (n == 5) {
        in_paste_ = false;
        timeout(-1);
        return key_waiting();
      }
      if (n < 5 && seq[n] != ERR) ungetch(seq[n]);
      for (int i = n - 1; i >= 0; --i) ungetch(seq[i]);
    }
    timeout(-1);
    if (r == ERR) return false;
    ungetch(r);
    return true;
  }

  void ring_bell() override { beep(); }

 private:
  // The curses pair of a PC colour pair, made when it is first shown. Grey on black is pair 0,
  // the terminal's default pair; a terminal with fewer pairs than the screen uses shows the
  // rest in that one too.
  short pair_of(const terminal_pair& tp, int pc_fg, int pc_bg) {
    if (tp == terminal_pair{}) return 0;
    short& pair = pairs_[static_cast<std::size_t>((pc_fg & 15) * 8 + (pc_bg & 7))];
    if (pair < 0) {
      pair = next_pair_ < COLOR_PAIRS ? next_pair_++ : 0;
      if (pair != 0) init_pair(pair, static_cast<short>(tp.fg), static_cast<short>(tp.bg));
    }
    return pair;
  }

  void draw(int col, int row, const cell& c) {
    attr_t attr = A_NORMAL;
    short pair = 0;
    if (colors_ > 0) {
      const terminal_pair tp = terminal_colors(c.fg, c.bg, colors_);
      pair = pair_of(tp, c.fg, c.bg);
      if (tp.bold) attr |= A_BOLD;
    } else if (c.bg != 0) {
      attr |= A_REVERSE;
    }
    if (utf8_) {
      wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(c.ch)), 0};
      cchar_t cc;
      setcchar(&cc, text, attr, pair, nullptr);
      mvadd_wch(row - 1, col - 1, &cc);
    } else {
      chtype ch = static_cast<unsigned char>(ascii_of(c.ch));
      switch (c.ch) {
        case 201:
        case 218:
          ch = ACS_ULCORNER;
          break;
        case 187:
        case 191:
          ch = ACS_URCORNER;
          break;
        case 200:
        case 192:
          ch = ACS_LLCORNER;
          break;
        case 188:
        case 217:
          ch = ACS_LRCORNER;
          break;
        case 205:
        case 196:
          ch = ACS_HLINE;
          break;
        case 186:
        case 179:
          ch = ACS_VLINE;
          break;
        case 219:
          ch = ACS_BLOCK;
          break;
        default:
          break;
      }
      mvaddch(row - 1, col - 1, ch | attr | COLOR_PAIR(pair));
    }
  }

  // A sequence that the terminal description does not name, but that terminals commonly send
  // for a key: a terminal whose TERM is not quite its own (PuTTY's and rxvt's F1 to F4 as
  // ESC [ 11 ~ to ESC [ 14 ~, the Linux console's as ESC [ [ A to D, xterm's as ESC O P to S,
  // Home and End in any of their forms). intro is "[" or "O", body what followed it. Code -1 for
  // anything else, keys with Shift, Ctrl or Alt (ESC [ 1 ; 5 A) included: passed over.
  static key common_sequence(char intro, const std::string& body) {
    static constexpr int f_keys[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};
    const key none{-1, false};
    if (body.empty()) return none;  // Alt-[ or Alt-O
    if (body.size() == 1) {
      switch (body[0]) {
        case 'A':
          return keys::up;
        case 'B':
          return keys::down;
        case 'C':
          return keys::right;
        case 'D':
          return keys::left;
        case 'H':
          return keys::home;
        case 'F':
          return keys::end;
        default:
          break;
      }
      if (intro == 'O' && body[0] >= 'P' && body[0] <= 'S') return key{59 + body[0] - 'P', true};
      return none;
    }
    if (intro != '[') return none;
    if (body.size() == 2 && body[0] == '[' && body[1] >= 'A' && body[1] <= 'E')
      return key{59 + body[1] - 'A', true};
    if (body.back() != '~' || body.size() > 3) return none;
    int n = 0;
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
      if (body[i] < '0' || body[i] > '9') return none;
      n = n * 10 + (body[i] - '0');
    }
    switch (n) {
      case 1:
      case 7:
        return keys::home;
      case 4:
      case 8:
        return keys::end;
      case 2:
        return key{82, true};  // Ins
      case 3:
        return key{83, true};  // Del
      case 5:
        return keys::pgup;
      case 6:
        return keys::pgdn;
      default:
        break;
    }
    // F1 to F5 as 11 to 15, F6 to F10 as 17 to 21, F11 and F12 as 23 and 24.
    if (n >= 11 && n <= 15) return key{f_keys[n - 11], true};
    if (n >= 17 && n <= 21) return key{f_keys[n - 12], true};
    if (n == 23 || n == 24) return key{f_keys[n - 13], true};
    return none;
  }

  // The byte at or above 0x80 that began a character, and the ones after it: a UTF-8 character
  // gives its cp437 code (-1, passed over, when the PC has none); a byte that begins no UTF-8
  // character, or is not followed as one, is its own cp437 code, and what followed it is read
  // as the next key.
  int character_from(int lead) {
    int more = lead >= 0xC2 && lead <= 0xDF   ? 1
               : lead >= 0xE0 && lead <= 0xEF ? 2
               : lead >= 0xF0 && lead <= 0xF4 ? 3
                                              : 0;
    if (more == 0) return lead;
    char32_t u = static_cast<char32_t>(lead & (0x3F >> more));
    int taken[3] = {};
    timeout(25);  // the rest of a character comes in the same burst
    for (int i = 0; i < more; ++i) {
      int b = wgetch(stdscr);
      if (b == ERR || b < 0x80 || b > 0xBF) {
        // Not a character after all: every byte after the first is read again, in order (the
        // pushed-back input is read last pushed first).
        if (b != ERR) ungetch(b);
        for (int j = i - 1; j >= 0; --j) ungetch(taken[j]);
        timeout(-1);
        return lead;
      }
      taken[i] = b;
      u = (u << 6) | static_cast<char32_t>(b & 0x3F);
    }
    timeout(-1);
    return cp437_of(static_cast<wint_t>(u));
  }

  // ESC has arrived and the terminal description matched no key. What came with it in the same
  // burst tells an Alt-key (ESC and one character) or an unknown sequence (ESC [ ... or ESC O ...)
  // from ESC pressed alone. Alt-1 to Alt-4 stand in for F1 to F4, Alt-U and Alt-D for PgUp and
  // PgDn, on terminals that keep those keys for themselves; other Alt-keys are passed over, as
  // they do nothing on the PC. nullopt: ESC alone; code -1: pass over.
  std::optional<key> after_escape() {
    timeout(0);
    int wc = wgetch(stdscr);
    std::optional<key> out;
    if (wc == ERR) {
      out = std::nullopt;
    } else if (wc >= KEY_MIN) {
      out = key{-1, false};  // Alt with a function key, which the PC does not use either
    } else if (wc == '[' || wc == 'O') {
      // The rest of the sequence: parameters, then one final byte (after ESC [ [ one letter).
      const char intro = static_cast<char>(wc);
      std::string body;
      while ((wc = wgetch(stdscr)) != ERR) {
        body += wc < 0x80 ? static_cast<char>(wc) : '?';
        if (wc >= 0x40 && wc <= 0x7e && body != "[") break;
      }
      // The marks around a paste.
      if (intro == '[' && (body == "200~" || body == "201~")) {
        in_paste_ = body == "200~";
        out = key{-1, false};
      } else {
        out = common_sequence(intro, body);
      }
    } else if (wc >= '1' && wc <= '4') {
      out = key{59 + static_cast<int>(wc - '1'), true};
    } else if (wc == 'u' || wc == 'U') {
      out = keys::pgup;
    } else if (wc == 'd' || wc == 'D') {
      out = keys::pgdn;
    } else {
      out = key{-1, false};
    }
    timeout(-1);
    return out;
  }

  SCREEN* screen_;
  bool utf8_;
  int colors_ = 0;                     // terminfo's colors; 0: shown without colour
  std::array<short, 16 * 8> pairs_{};  // by PC colour pair; -1: not made yet
  short next_pair_ = 1;
  std::array<cell, screen_cols * screen_rows> shown_;
  const screen_model* last_ = nullptr;  // the screen last presented, for redrawing it
  bool in_paste_ = false;               // between the marks of a bracketed paste
};

// The model written once with terminfo's colour strings, from the current line down.
class inline_terminal final : public console_backend {
 public:
  explicit inline_terminal(bool utf8) : utf8_(utf8) {}

  void present(const screen_model& m) override {
    int width = columns > 0 && columns < screen_cols ? columns : screen_cols;
    // Writing a full line leaves the cursor past its end on most terminals; those that wrap at
    // once must not get the line end as well.
    bool wraps_at_once = width == columns && auto_right_margin && !eat_newline_glitch;
    for (int row = 1; row <= screen_rows; ++row) {
      draw_cells(m, row, width);
      if (row < screen_rows && !wraps_at_once) std::fputs("\r\n", stdout);
    }
    std::fputs("\r", stdout);
    std::fflush(stdout);
  }

  void present_row(const screen_model& m, int row) override {
    std::fputs("\r", stdout);
    draw_cells(m, row, row_width() - 1);
    std::fputs("\r", stdout);
    std::fflush(stdout);
  }

  void clear_row() override {
    std::fputs("\r", stdout);
    if (has_cap(clr_eol))
      put(clr_eol);
    else
      std::fputs((std::string(static_cast<std::size_t>(row_width() - 1), ' ') + "\r").c_str(),
                 stdout);
    std::fflush(stdout);
  }

 private:
  static bool has_cap(const char* cap) { return cap && cap != reinterpret_cast<const char*>(-1); }
  // The columns a status line may use: the terminal's, at most the model's.
  // Columns 1..width of a row, changing colours only where they change, then plain attributes.
  void draw_cells(const screen_model& m, int row, int width) {
    int fg = -1, bg = -1;
    for (int col = 1; col <= width; ++col) {
      const cell& c = m.at(col, row);
      if (c.fg != fg || c.bg != bg) {
        set_colors(c.fg, c.bg);
        fg = c.fg;
        bg = c.bg;
      }
      write_char(c.ch);
    }
    put(exit_attribute_mode);
  }

  static int row_width() { return columns > 1 && columns < screen_cols ? columns : screen_cols; }

  static int out_char(int c) { return std::putchar(c); }
  static void put(const char* cap) {
    if (cap && cap != reinterpret_cast<const char*>(-1)) tputs(cap, 1, out_char);
  }

  void set_colors(int fg, int bg) {
    put(exit_attribute_mode);
    if (max_colors <= 0) {
      if (bg != 0) put(enter_reverse_mode);
      return;
    }
    const terminal_pair tp = terminal_colors(fg, bg, max_colors);
    if (tp.bold) put(enter_bold_mode);
    if (set_a_foreground) {
      put(tiparm(set_a_foreground, tp.fg));
      put(tiparm(set_a_background, tp.bg));
    } else if (set_foreground) {
      // The older capabilities number the colours in the PC's own order.
      put(tiparm(set_foreground, pc_order(tp.fg)));
      put(tiparm(set_background, pc_order(tp.bg)));
    }
  }

  void write_char(std::uint8_t ch) {
    if (!utf8_) {
      std::putchar(ascii_of(ch));
      return;
    }
    char32_t u = cp437_to_unicode(ch);
    char buf[4];
    int n;
    if (u < 0x80) {
      buf[0] = static_cast<char>(u);
      n = 1;
    } else if (u < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (u >> 6));
      buf[1] = static_cast<char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      buf[0] = static_cast<char>(0xE0 | (u >> 12));
      buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (u & 0x3F));
      n = 3;
    }
    std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
  }

  bool utf8_;
};

}  // namespace

std::unique_ptr<terminal_session> terminal_session::start(const char** why) {
  static const char* not_terminal = "standard input and output must be a terminal";
  static const char* unknown = "the terminal type (TERM) is unknown";
  static const char* too_small = "the terminal must be at least 80 columns by 25 rows";
  static const char* no_cursor = "the terminal type (TERM) cannot place the cursor";
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (why) *why = not_terminal;
    return nullptr;
  }
  bool utf8 = utf8_locale();
  SCREEN* s = newterm(nullptr, stdout, stdin);
  if (!s) {
    if (why) *why = unknown;
    return nullptr;
  }
  // Without cursor addressing (TERM=dumb and the like) the fields could not be placed.
  const char* cup = tigetstr("cup");
  const char* fault = cup == nullptr || cup == reinterpret_cast<const char*>(-1) ? no_cursor
                      : LINES < screen_rows || COLS < screen_cols                ? too_small
                                                                                 : nullptr;
  if (fault) {
    endwin();
    delscreen(s);
    if (why) *why = fault;
    return nullptr;
  }
  return std::make_unique<curses_session>(s, utf8);
}

std::unique_ptr<console_backend> make_inline_terminal() {
  if (!isatty(STDOUT_FILENO)) return nullptr;
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return nullptr;
  // The locale is only consulted here; frl's own character handling keeps the "C" locale.
  std::string was = std::setlocale(LC_CTYPE, nullptr);
  bool utf8 = utf8_locale();
  std::setlocale(LC_CTYPE, was.c_str());
  return std::make_unique<inline_terminal>(utf8);
}

}  // namespace frl::platform
