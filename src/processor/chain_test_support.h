// An in-process processor for the tests of the processing chain: drive D: maps to a scratch
// directory holding NEW (the source), DEST, BAD and WORK with its ten level directories; the test
// programs and the SCAN adapter come first on PATH; the log is D:\FRL.LOG.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/free_space.h"
#include "processor/processor.h"
#include "processor/processor_test_support.h"
#include "shared/frlcfg.h"
#include "testing/test_support.h"

namespace frl::testing {

inline std::string tools_path() {
  const char* old = std::getenv("PATH");
  return (build_dir() / "test-tools").string() + ":" + (source_dir() / "scripts").string() + ":" +
         (old ? old : "/usr/bin:/bin");
}

// Applies a file of frlcfg assignments (name=value a line, "#" lines ignored) to a record.
inline void apply_cfgset(config_rec& c, const std::filesystem::path& file) {
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  auto fields = frlcfg::fields(c);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    bool set = false;
    for (auto& f : fields) {
      if (f.name != line.substr(0, eq)) continue;
      ASSERT_FALSE(frlcfg::set_value(f, line.substr(eq + 1))) << line;
      set = true;
    }
    ASSERT_TRUE(set) << line;
  }
}

// Archive types of the chain tests: the shipped templates (ZIP 0, ARJ 1, LZH 2, 7Z 3, ARC 4) and
// the test archiver as type 5, extension TST.
inline constexpr int zip_type = 0, arj_type = 1, lzh_type = 2, sevenz_type = 3, arc_type = 4,
                     tst_type = 5;

inline void use_archivers(config_rec& c) {
  apply_cfgset(c, source_dir() / "tests" / "fixtures" / "archivers.cfgset");
  set_field_text(c.id[tst_type], "TST");
  set_field_text(c.p[tst_type][0], "testarc a %2 %1");
  set_field_text(c.p[tst_type][1], "testarc x %2 %1");
}

struct chain_rig {
  scratch_dir dir;
  env_var drive{"FRL_DRIVE_D", dir.str()};
  env_var path{"PATH", tools_path()};
  platform::fixed_free_space space{1'000'000'000};
  platform::screen_model model;
  std::ostringstream out, err;
  processor p{{space, model, nullptr, out, err, false}};

  chain_rig() {
    p.config = drive_d_config(dir.path(), "NEW");  // directory mode, no logo
    // The test programs are told what to do and where to write through the environment.
    set_field_text(p.ext.pass_env,
                   "FRL_TESTARC_FAIL;FRL_TESTARC_TRACE;FRL_ARGDUMP;FRL_ARGDUMP_STATUS");
    for (int l = 0; l < levels; ++l) {
      std::string n = std::to_string(l);
      p.work_path[l].assign("D:\\WORK\\L" + n + "W");
      p.hold_path[l].assign("D:\\WORK\\L" + n + "H");
      std::filesystem::create_directories(work(l));
      std::filesystem::create_directories(hold(l));
    }
    p.source_path.assign("D:\\NEW");
    p.destin_path.assign("D:\\DEST");
    p.log.open("D:\\FRL.LOG", "a");
  }

  std::filesystem::path work(int l) const { return dir / "WORK" / ("L" + std::to_string(l) + "W"); }
  std::filesystem::path hold(int l) const { return dir / "WORK" / ("L" + std::to_string(l) + "H"); }
  std::string log() {
    p.log.flush();
    std::string text = read_file(dir / "FRL.LOG");
    std::erase(text, '\r');  // the log is a DOS text file
    return text;
  }
};

// What argdump recorded: its current directory, then its argument words.
inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace frl::testing
