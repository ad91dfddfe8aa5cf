// The field editor: one line of cells, overtyped in place, ended by a key that leaves the field or
// by typing its last cell. The screens decide what the ending key means.
#include "setup/setup.h"

namespace frl::setup {

using platform::key;
namespace keys = platform::keys;

key setup_program::read_key() {
  if (io_.shown_on) io_.shown_on->present(io_.model);
  return io_.keys.read_key();
}

void setup_program::wait_ms(int ms) {
  if (io_.shown_on) io_.shown_on->present(io_.model);
  if (io_.pause) io_.pause(ms);
}

void setup_program::put_at(int x, int y, std::string_view text) {
  io_.model.goto_xy(x, y);
  io_.model.put_text(text);
}

void setup_program::draw_frame(const frame_text& t) {
  left = 1, top = 1, right = 80, bottom = 25;
  fground = 14, bground = 1;
  screen();
  put_at(2, 1, t.version);
  put_at(t.title_col, 1, t.title);
  put_at(63, 1, "Ferrolith Project");
  put_at(t.help_col, 24, t.help);
  put_at(10, 25, t.help2 ? t.help2 : "        Any key to toggle field, CARRIAGE RETURN accepts");
  if (t.more_keys) put_at(t.more_keys_col, 25, t.more_keys);
  if (t.title_note) put_at(t.title_note_col, 1, t.title_note);
  left = 2, top = 2, right = 79, bottom = 23;
  fground = work_fg, bground = work_bg;
  screen();
}

bool setup_program::ends_screen() const {
  return key_is(keys::esc) || key_is(keys::f1) || key_is(keys::f2);
}

void setup_program::screen() {
  io_.model.window(left, top, right, bottom);
  io_.model.text_color(fground);
  io_.model.text_background(bground);
  io_.model.clear_window();
}

void setup_program::clear_eline(int n) {
  for (int i = 0; i < n - 1; ++i) eline[static_cast<std::size_t>(i)] = ' ';
  // Nothing of an earlier field stays behind the terminator: a scrolling field typed past it
  // would take it in.
  for (std::size_t i = static_cast<std::size_t>(n - 1); i <= fixed_text<299>::capacity; ++i)
    eline[i] = '\0';
}

void setup_program::goto_cell(int i) {
  i -= view_from;
  // A field of more cells than its line holds goes on on the lines below, from the same column.
  const int per_line = line_length > 0 && line_length < entry_length ? line_length : entry_length;
  io_.model.goto_xy(pos_x + i % per_line, pos_y + i / per_line);
}

void setup_program::show_view() {
  // The characters from view_from in the cells but the last, which stays blank in the working
  // window's colours, as recall_entry shows a field.
  bool text = true;
  for (int c = 0; c < entry_length; ++c) {
    const auto at = static_cast<std::size_t>(view_from + c);
    if (at > fixed_text<299>::capacity || eline[at] == '\0') text = false;
    if (c == entry_length - 1) {
      io_.model.text_color(work_fg);
      io_.model.text_background(work_bg);
    }
    io_.model.goto_xy(pos_x + c, pos_y);
    io_.model.put_glyph(text && c < entry_length - 1 ? static_cast<std::uint8_t>(eline[at]) : ' ');
  }
  io_.model.text_color(fground);
  io_.model.text_background(bground);
}

void setup_program::keep_in_view(int i) {
  const int shown = entry_length - 1;
  int from = view_from;
  if (i < from) from = i;
  // The cell after a full field's last character is the blank last cell: no further scroll.
  if (i >= from + shown && i < field_capacity) from = i - shown + 1;
  if (from == view_from) return;
  view_from = from;
  show_view();
}

void setup_program::recall_entry() {
  io_.model.text_color(fground);
  io_.model.text_background(bground);
  if (scrolls()) {
    // The whole setting stays in the buffer; the field shows its beginning.
    eline[static_cast<std::size_t>(field_capacity)] = '\0';
    view_from = 0;
    show_view();
    return;
  }
  view_from = 0;
  eline[static_cast<std::size_t>(entry_length - 1)] = '\0';
  // Every cell of the field is written: those after the text as blanks, so that an empty field
  // still shows as a bar to type into and a shorter text leaves nothing of the one shown before
  // it; the last cell, which shows no text, as a blank in the working window's colours, so that
  // a character typed into it does not stay on the screen after the field.
  bool text = true;
  for (int i = 0; i < entry_length; ++i) {
    const auto c = static_cast<std::size_t>(i);
    if (eline[c] == '\0') text = false;
    if (i == entry_length - 1) {
      io_.model.text_color(work_fg);
      io_.model.text_background(work_bg);
    }
    goto_cell(i);
    io_.model.put_glyph(text ? static_cast<std::uint8_t>(eline[c]) : ' ');
  }
  io_.model.text_color(fground);
  io_.model.text_background(bground);
}

void setup_program::show_stored(std::string_view stored) {
  eline.assign(stored);
  recall_entry();
}

void setup_program::edit_entry() {
  e_pos = 0;
  keyed_in = 0;
  key_type = key{};
  bool ended = false;
  const bool scrolling = scrolls();
  // A scrolling field ends only by a key that leaves it; full, it refuses more.
  const int last = scrolling ? field_capacity : entry_length;
  view_from = 0;
  auto cell = [this] { return static_cast<std::size_t>(e_pos); };
  while ((scrolling || e_pos < entry_length) && !ended) {
    if (scrolling) keep_in_view(e_pos);
    goto_cell(e_pos);
    key k = read_key();
    key_type = k;
    if (e_pos == 0 && k != keys::enter) changed = 1;
    // A fresh entry: the first character typed replaces the whole old text, not its first cell.
    if (fresh_entry && e_pos == 0 && !k.extended && k != keys::enter && k != keys::esc &&
        k != keys::backspace) {
      for (int i = 0; i < entry_length && eline[static_cast<std::size_t>(i)] != '\0'; ++i) {
        eline[static_cast<std::size_t>(i)] = ' ';
        goto_cell(i);
        io_.model.put_glyph(' ');
      }
      goto_cell(0);
    }
    if (k.extended) {
      switch (k.code) {
        case 59:  // F1 to F4
        case 60:
        case 61:
        case 62:
        case 71:  // Home, End, PgUp, PgDn, Down
        case 79:
        case 73:
        case 81:
        case 80:
          ended = true;
          break;
        case 75:  // Left: back one cell, rewriting what is there
          if (keyed_in > 0) --keyed_in;
          if (e_pos > 0) {
            --e_pos;
            if (scrolling) keep_in_view(e_pos);
            goto_cell(e_pos);
            io_.model.put_glyph(static_cast<std::uint8_t>(eline[cell()]));
          }
          break;
        case 77:  // Right: the character under the cursor as if typed
          if (e_pos < last && eline[cell()] != '\0') {
            io_.model.put_glyph(static_cast<std::uint8_t>(eline[cell()]));
            ++e_pos;
          }
          break;
        default:  // Up and every other extended key
          break;
      }
      continue;
    }
    if (k == keys::backspace) {
      keyed_in = keyed_in - 1 < -1 ? -1 : keyed_in - 1;
      if (e_pos > 0) {
        --e_pos;
        if (scrolling) keep_in_view(e_pos);
        goto_cell(e_pos);
        io_.model.put_glyph(' ');
        eline[cell()] = ' ';
      }
      continue;
    }
    if (scrolling && e_pos >= last && k != keys::enter && k != keys::esc) {
      // The setting holds no more: the key is refused here, never typed into the next field,
      // with one bell for it and the keys that arrive together with it (a paste's tail).
      while (io_.keys.key_waiting()) io_.keys.read_key();
      io_.keys.ring_bell();
      continue;
    }
    ++keyed_in;
    if (k == keys::enter || k == keys::esc) {
      ended = true;
      continue;
    }
    io_.model.put_glyph(static_cast<std::uint8_t>(k.code));
    eline[cell()] = static_cast<char>(k.code);
    ++e_pos;
  }
  // A field filled by a paste (keys that arrive together, faster than anyone types): what did
  // not fit is dropped with a bell, never typed into the fields after it.
  if (!ended && io_.keys.key_waiting()) {
    while (io_.keys.key_waiting()) io_.keys.read_key();
    io_.keys.ring_bell();
  }
  // The field's text is at most its number of cells long (a scrolling field's, its capacity),
  // whatever the buffer held beyond them.
  eline[static_cast<std::size_t>(last)] = '\0';
  field_capacity = 0;
  view_from = 0;
}

}  // namespace frl::setup
