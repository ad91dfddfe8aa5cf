// The terminal backends in a real terminal (tmux), through two small programs: key_echo lists the
// keys a terminal session delivers, inline_demo draws a screen inline and then prints a line.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testing/test_support.h"
#include "testing/tmux_session.h"

namespace frl::platform {
namespace {

using frl::testing::build_dir;
using frl::testing::scratch_dir;
using frl::testing::tmux_session;

std::string tool(const char* name) {
  return (build_dir() / "test-tools" / name).string();
}

// The codes key_echo has listed, oldest first.
std::vector<std::string> keys_shown(tmux_session& t) {
  std::vector<std::string> out;
  auto rows = t.screen();
  for (std::size_t r = 4; r < rows.size() && r < 24; ++r)
    if (!rows[r].empty()) out.push_back(rows[r]);
  return out;
}

// Sends one batch of keys and waits for the codes they give to be listed last.
void expect_keys(tmux_session& t, const std::vector<std::string>& send,
                 const std::vector<std::string>& codes) {
  t.send(send);
  std::vector<std::string> tail;
  for (int i = 0; i < 100; ++i) {
    auto shown = keys_shown(t);
    tail.assign(shown.end() - static_cast<long>(std::min(shown.size(), codes.size())), shown.end());
    if (tail == codes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(tail, codes);
}

TEST(terminal_session, turns_terminal_keys_into_pc_key_codes) {
  scratch_dir d;
  tmux_session t({tool("key_echo")}, d.path());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("ready"));
  // Function and cursor keys give extended codes; ";" stays a character; Backspace is 8 whether
  // the terminal sends 127 (BSpace) or 8 (C-h); Enter is 13 as CR or LF.
  expect_keys(t, {"F1", "\\;", "F2", "F3", "F4", "BSpace", "C-h"},
              {"x59", "c59", "x60", "x61", "x62", "c8", "c8"});
  expect_keys(t, {"Home", "Up", "PageUp", "Left", "Right", "End", "Down", "PageDown"},
              {"x71", "x72", "x73", "x75", "x77", "x79", "x80", "x81"});
  // Ctrl-@ (Ctrl-Space) is no character on the PC either, but the extended 3: never a NUL typed
  // into a field.
  expect_keys(t, {"a", "Enter", "C-j", "DC", "C-Space"}, {"c97", "c13", "c13", "x83", "x3"});
  // Alt-1 and Alt-U stand in for F1 and PgUp; an unknown sequence (Ctrl-Up) is passed over.
  expect_keys(t, {"M-1", "M-u", "C-Up", "b"}, {"x59", "x73", "c98"});
  // A typed Unicode character arrives as its cp437 code.
  t.type("\u00e9");
  expect_keys(t, {}, {"c98", "c130"});
  t.send({"q"});
  EXPECT_EQ(t.wait_exit(), 0);
}

// A terminal whose TERM is not quite its own sends keys in forms its description does not name
// (tmux's Home as ESC [ 1 ~ under xterm's description, its F1 as ESC O P under the Linux
// console's; PuTTY's and rxvt's F1 to F4 as ESC [ 11 ~ and on; the console's own ESC [ [ A):
// the common forms are still the keys they stand for.
TEST(terminal_session, knows_the_common_key_sequences_of_other_terminals) {
  struct {
    const char* term;
    std::vector<std::string> send;
    std::vector<std::string> codes;
  } cases[] = {
      {"xterm-256color", {"Home", "End", "F1"}, {"x71", "x79", "x59"}},
      {"linux", {"F1", "F2", "F3", "F4", "PageUp"}, {"x59", "x60", "x61", "x62", "x73"}},
      {"rxvt", {"F1", "Home", "End", "PageDown"}, {"x59", "x71", "x79", "x81"}},
  };
  for (auto& c : cases) {
    scratch_dir d;
    tmux_session t({tool("key_echo")}, d.path(), 80, 25, {{"TERM", c.term}});
    ASSERT_TRUE(t.wait_for("ready")) << c.term;
    expect_keys(t, c.send, c.codes);
  }
  scratch_dir d;
  tmux_session t({tool("key_echo")}, d.path());
  ASSERT_TRUE(t.wait_for("ready"));
  for (const char* s : {"\x1b[11~", "\x1b[14~", "\x1b[[B", "\x1b[5~", "\x1bOH"}) t.type(s);
  expect_keys(t, {"b", "M-[", "M-O", "c"}, {"x59", "x62", "x60", "x73", "x71", "c98", "c99"});
}

// Keys are read as bytes in every locale: under LANG=C, or a locale that is not installed, a
// non-ASCII key loses none of the keys after it. Bytes that form a UTF-8 character give its cp437
// code; any other byte is its own code.
TEST(terminal_session, reads_keys_the_same_in_every_locale) {
  for (const char* locale : {"C", "xx_YY.NONE", "C.UTF-8"}) {
    scratch_dir d;
    tmux_session t({tool("key_echo")}, d.path(), 80, 25, {{"LC_ALL", locale}, {"LANG", locale}});
    ASSERT_TRUE(t.wait_for("ready")) << locale;
    t.type("\u00e9a");
    expect_keys(t, {"F1"}, {"c130", "c97", "x59"});
    t.send_bytes({"82", "e9", "62"});  // no UTF-8 character: each byte counts
    expect_keys(t, {"Enter"}, {"c130", "c233", "c98", "c13"});
  }
}

// A bracketed paste is text: its line ends and tabs are dropped, and the keys after it are keys.
TEST(terminal_session, a_paste_is_text_without_line_ends) {
  scratch_dir d;
  tmux_session t({tool("key_echo")}, d.path());
  ASSERT_TRUE(t.wait_for("ready"));
  t.paste("ab\ncd\te");
  expect_keys(t, {"Enter"}, {"c97", "c98", "c99", "c100", "c101", "c13"});
}

TEST(terminal_session, esc_alone_arrives_without_waiting_for_a_sequence) {
  scratch_dir d;
  tmux_session t({tool("key_echo")}, d.path());
  ASSERT_TRUE(t.wait_for("ready"));
  auto start = std::chrono::steady_clock::now();
  t.send({"Escape"});
  ASSERT_TRUE(t.wait_for("c27"));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  EXPECT_LT(ms, 600);  // a terminal library's usual wait is a whole second
}

TEST(terminal_session, shows_cp437_as_unicode_in_pc_colours) {
  // Yellow (bright brown) on brown. Where the terminal has 256 colours brown is the palette's
  // brown (130); the eight ANSI colours have only yellow for it, on which bold yellow could not
  // be read, so red stands in for the brown there.
  struct {
    const char* term;
    const char* yellow_on_brown;
  } cases[] = {{"tmux-256color", "\x1b[93m\x1b[48;5;130m"}, {"xterm", "\x1b[1m\x1b[33m\x1b[41m"}};
  for (auto& c : cases) {
    scratch_dir d;
    tmux_session t({tool("key_echo")}, d.path(), 80, 25, {{"TERM", c.term}});
    ASSERT_TRUE(t.wait_for("ready")) << c.term;
    EXPECT_EQ(t.row(3), "\u2554\u2550\u2557\u2551\u2591 box") << c.term;
    auto rows = t.screen(true);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_NE(rows[2].find(std::string(c.yellow_on_brown) + "\u2554"), std::string::npos)
        << c.term << ": " << rows[2];
  }
}

TEST(terminal_session, refuses_a_terminal_smaller_than_80_by_25_or_none) {
  scratch_dir d;
  struct {
    int cols, rows;
    const char* term;
    const char* says;
  } cases[] = {
      {79, 25, "tmux-256color", "at least 80 columns by 25 rows"},
      {80, 24, "tmux-256color", "at least 80 columns by 25 rows"},
      // A terminal type that cannot place the cursor would show the screens as one jumble.
      {80, 25, "dumb", "cannot place the cursor"},
  };
  for (auto& c : cases) {
    tmux_session t({tool("key_echo")}, d.path(), c.cols, c.rows, {{"TERM", c.term}});
    EXPECT_EQ(t.wait_exit(), 1) << c.cols << "x" << c.rows << " " << c.term;
    EXPECT_TRUE(t.wait_for(c.says)) << c.term;
  }
  auto r = frl::testing::run({tool("key_echo")}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("must be a terminal"), std::string::npos);
}

TEST(inline_terminal, draws_the_screen_once_and_later_output_scrolls_it_up) {
  scratch_dir d;
  tmux_session t({tool("inline_demo")}, d.path());
  ASSERT_EQ(t.wait_exit(), 0);
  // The picture's top line has scrolled off; "after" took the bottom row and scrolled.
  EXPECT_EQ(t.row(1), "second");
  EXPECT_EQ(t.row(23), "last but one");
  EXPECT_EQ(t.row(24), "after");
  EXPECT_EQ(t.screen(true)[0].rfind("\x1b[93m\x1b[44msecond", 0), 0u) << t.screen(true)[0];
  auto r = frl::testing::run({tool("inline_demo")}, d.path());
  EXPECT_EQ(r.out, "no terminal\n");
}

}  // namespace
}  // namespace frl::platform
