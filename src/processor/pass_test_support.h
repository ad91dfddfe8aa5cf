// A file area for the source pass tests: drive D: maps to a scratch directory holding the source
// (D:\SRC), destination (D:\DEST), bad-files (D:\BAD) and work (D:\WORK) directories; the
// processor runs in-process with a fixed free-space figure.
#pragma once

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "processor/processor_test_support.h"

namespace frl::testing {

struct pass_rig {
  scratch_dir dir;
  env_var drive{"FRL_DRIVE_D", dir.str()};
  config_rec c{};
  config_ext x{};  // the settings after the record

  pass_rig() {
    c = drive_d_config(dir.path(), "SRC");
    c.bbs_mode = 1;
    set_field_text(c.logo_dir, "D:\\LOGO.TXT");
  }

  std::filesystem::path src(const std::string& name = "") const { return in("SRC", name); }
  std::filesystem::path dest(const std::string& name = "") const { return in("DEST", name); }
  std::filesystem::path bad(const std::string& name = "") const { return in("BAD", name); }
  std::filesystem::path work(const std::string& name = "") const { return in("WORK", name); }
  std::filesystem::path in(const char* sub, const std::string& name) const {
    return name.empty() ? dir / sub : dir / sub / name;
  }
  // The log, but for the run's own lines (testing::without_run_lines).
  std::string log() const {
    return testing::exists(dir / "FRL.LOG") ? testing::without_run_lines(read_file(dir / "FRL.LOG"))
                                            : "";
  }

  // A whole run over the rig's configuration; the console output lands in out.
  int run(std::uint64_t free_bytes = 1'000'000'000) {
    save_config((dir / "FRL.CFG").string(), c, x);
    processor_harness h(free_bytes);
    in_directory here(dir.path());
    int status = h.run({"frl", "-cD:\\FRL.CFG"});
    out = h.out.str();
    return status;
  }

  // The run with another free-space figure from the first file on (the start-up check of the
  // run driver needs more than the thresholds the tests look at).
  int run_with_space(std::uint64_t free_bytes) {
    save_config((dir / "FRL.CFG").string(), c, x);
    processor_harness h;
    in_directory here(dir.path());
    int status = 0;
    try {
      h.p.start_up({"frl", "-cD:\\FRL.CFG"});
      h.space.set(free_bytes);
      h.p.action();
      h.p.ending();
    } catch (const run_exit& e) {
      status = e.status;
    }
    out = h.out.str();
    return status;
  }

  std::string out;
};

// A program named SCAN on PATH for the life of the object: it records its arguments in
// SCAN.ARGS beside itself, and the names in each directory it is given in SCAN.SEEN, and exits
// with the status given.
struct scan_double {
  scratch_dir bin;
  std::string args_file = (bin / "SCAN.ARGS").string();
  std::string seen_file = (bin / "SCAN.SEEN").string();
  env_var path;
  explicit scan_double(int status)
      : path("PATH",
             bin.str() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                         args_file +
                         "'\nfor a in \"$@\"; do [ ! -d \"$a\" ] || ls -A \"$a\"; done >> '" +
                         seen_file + "'\nexit " + std::to_string(status) + "\n";
    write_file(bin / "SCAN", script);
    ::chmod((bin / "SCAN").c_str(), 0755);
  }
  std::string args() const { return testing::exists(args_file) ? read_file(args_file) : ""; }
  std::string seen() const { return testing::exists(seen_file) ? read_file(seen_file) : ""; }
};

}  // namespace frl::testing
