// Test helpers for the setup screens: a setup program on the memory console with scripted keys,
// working on frl.cfg in a scratch directory, and readers for the screen's cells.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/scripted_keys.h"
#include "setup/setup.h"
#include "testing/test_support.h"

namespace frl::setup::testing {

namespace keys = platform::keys;
using platform::key;

inline key ch(char c) {
  return key{static_cast<unsigned char>(c), false};
}

struct session {
  frl::testing::scratch_dir dir;
  platform::screen_model model;
  platform::scripted_keys keys;
  std::vector<int> pauses;
  std::function<void(int ms)> on_pause;  // called at each wait, to look at the screen then
  std::string path;
  setup_program prog;

  // The configuration file at a path inside the scratch directory.
  explicit session(const std::string& rel = "frl.cfg")
      : path((dir / rel).string()),
        prog({model, nullptr, keys,
              [this](int ms) {
                pauses.push_back(ms);
                if (on_pause) on_pause(ms);
              },
              path}) {
    set_defaults(prog.config1);
  }
  std::string cfg_path() const { return path; }

  // Text of the screen from a window-relative position of the working window (2, 2)-(79, 23).
  std::string work_text(int x, int y, int n) const { return text(x + 1, y + 1, n); }
  const platform::cell& work_cell(int x, int y) const { return model.at(x + 1, y + 1); }
  std::string text(int col, int row, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(model.at(c, row).ch);
    return s;
  }
};

// On the basic settings screen with list and move mode off, PgDn from the first field reaches
// field n (3 or above; the destination field is passed over).
inline std::vector<key> to_field(int n) {
  return std::vector<key>(static_cast<std::size_t>(n - 2), keys::pgdn);
}

inline void press(platform::scripted_keys& k, const std::vector<key>& ks) {
  for (key x : ks) k.press(x);
}

}  // namespace frl::setup::testing
