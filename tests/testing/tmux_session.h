// A program running in a real terminal: a detached tmux session of a given size, driven with
// send-keys and read back with capture-pane. Each session has its own tmux server, removed at the
// end.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace frl::testing {

class tmux_session {
 public:
  // Runs argv in cwd inside a cols x rows terminal (TERM tmux-256color) with a UTF-8 locale and
  // the extra environment variables given.
  tmux_session(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               int cols = 80, int rows = 25, const std::map<std::string, std::string>& env = {}) {
    write_file(dir_ / "tmux.conf",
               "set -g default-terminal tmux-256color\nset -g status off\n"
               "set -g history-limit 0\n");
    // The program's exit status goes to a file; the pane then stays open with the screen as the
    // program left it.
    std::vector<std::string> cmd = {"new-session",
                                    "-d",
                                    "-s",
                                    "t",
                                    "-x",
                                    std::to_string(cols),
                                    "-y",
                                    std::to_string(rows),
                                    "-c",
                                    cwd.string(),
                                    "sh",
                                    "-c",
                                    "\"$@\"; echo $? > \"$0\"; exec sleep 3600",
                                    (dir_ / "status").string(),
                                    "env",
                                    "LC_ALL=C.UTF-8",
                                    "LANG=C.UTF-8"};
    for (auto& [k, v] : env) cmd.push_back(k + "=" + v);
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    started_ = tmux(cmd).status == 0;
  }
  ~tmux_session() { tmux({"kill-server"}); }
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  bool started() const { return started_; }

  // Keys by tmux's names (Enter, Escape, F1, PageUp, BSpace, C-h, ...).
  void send(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::vector<std::string> cmd = {"send-keys", "-t", "t"};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    tmux(cmd);
  }
  // Characters sent as they are.
  void type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
  // Bytes sent as they are, given in hex ("e9 61"), also those that form no UTF-8 character.
  void send_bytes(const std::vector<std::string>& hex) {
    std::vector<std::string> cmd = {"send-keys", "-t", "t", "-H"};
    cmd.insert(cmd.end(), hex.begin(), hex.end());
    tmux(cmd);
  }
  // The text pasted as a terminal pastes it: in one burst, between bracketed-paste marks when
  // the program asked for them.
  void paste(const std::string& text) {
    tmux({"set-buffer", "-b", "p", "--", text});
    tmux({"paste-buffer", "-p", "-r", "-b", "p", "-t", "t"});
  }
  // Waits until the cursor stands at a 0-based column and row; false after the timeout.
  bool wait_for_cursor(int col, int row, int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string want = std::to_string(col) + "," + std::to_string(row) + "\n";
    do {
      if (tmux({"display-message", "-p", "-t", "t", "#{cursor_x},#{cursor_y}"}).out == want)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The screen's rows; with colours, the SGR sequences tmux shows them with are kept in the text.
  std::vector<std::string> screen(bool colours = false) {
    std::vector<std::string> cmd = {"capture-pane", "-p", "-t", "t"};
    if (colours) cmd.push_back("-e");
    std::string out = tmux(cmd).out;
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t nl = out.find('\n', at);
      if (nl == std::string::npos) nl = out.size();
      rows.push_back(out.substr(at, nl - at));
      at = nl + 1;
    }
    return rows;
  }
  std::string row(int n) {  // 1-based
    auto rows = screen();
    return n >= 1 && n <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(n - 1)]
                                                        : std::string();
  }

  // Waits until the screen shows the text somewhere; false after the timeout.
  bool wait_for(const std::string& text, int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      for (auto& r : screen())
        if (r.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The program's exit status once it has ended; nullopt if it is still running at the timeout.
  std::optional<int> wait_exit(int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      if (frl::testing::exists(dir_ / "status")) {
        std::string s = read_file(dir_ / "status");
        if (!s.empty() && s.back() == '\n') return std::stoi(s);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }

 private:
  run_result tmux(std::vector<std::string> args) {
    std::vector<std::string> cmd = {
        "tmux", "-u", "-S", (dir_ / "sock").string(), "-f", (dir_ / "tmux.conf").string()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return run(cmd, dir_.path());
  }

  scratch_dir dir_;
  bool started_ = false;
};

}  // namespace frl::testing
