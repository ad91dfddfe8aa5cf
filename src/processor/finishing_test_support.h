// An in-process processor for the tests of the finishing routines (date stamping, the ZIP
// comment, the uploader index): free space that never runs out, a screen nobody sees, and a
// scratch directory that drive D: maps to.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/free_space.h"
#include "processor/processor.h"
#include "testing/test_support.h"

namespace frl::testing {

struct finishing_rig {
  scratch_dir dir;
  platform::fixed_free_space space{1'000'000'000};
  platform::screen_model model;
  std::ostringstream out, err;
  processor p{{space, model, nullptr, out, err, false}};

  finishing_rig() { ::setenv("FRL_DRIVE_D", dir.str().c_str(), 1); }

  // The log goes to D:\FRL.LOG, read back by log_lines().
  void open_log() { p.log.open("D:\\FRL.LOG", "a"); }
  std::string log_lines() {
    p.log.flush();
    return read_file(dir / "FRL.LOG");
  }
};

}  // namespace frl::testing
