// Running the processor in-process for tests: a fixed free-space figure, the memory console, and
// console output captured in strings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/free_space.h"
#include "platform/terminal.h"
#include "processor/processor.h"
#include "shared/config_rec.h"
#include "testing/test_support.h"

namespace frl::testing {

// Counts what the processor shows on its terminal, keeping the last picture.
class recording_terminal : public platform::console_backend {
 public:
  void present(const platform::screen_model& m) override {
    ++presents;
    last = m;
  }
  void present_row(const platform::screen_model& m, int row) override {
    ++rows_presented;
    last_row.clear();
    for (int col = 1; col < platform::screen_cols; ++col)
      last_row += static_cast<char>(m.at(col, row).ch);
  }
  void clear_row() override { ++rows_cleared; }
  int presents = 0;
  platform::screen_model last;
  // The status line: how often it was drawn and taken away, and its characters when last drawn.
  int rows_presented = 0, rows_cleared = 0;
  std::string last_row;
};

struct processor_harness {
  explicit processor_harness(std::uint64_t free_bytes = 1'000'000'000,
                             platform::console_backend* terminal = nullptr)
      : space(free_bytes), p({space, model, terminal, out, err, false}) {}
  int run(std::vector<std::string> args) { return p.run(args); }

  platform::fixed_free_space space;
  platform::screen_model model;
  std::ostringstream out, err;
  processor p;
};

// The current directory, changed for the life of the object.
class in_directory {
 public:
  explicit in_directory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~in_directory() { std::filesystem::current_path(old_); }
  in_directory(const in_directory&) = delete;
  in_directory& operator=(const in_directory&) = delete;

 private:
  std::filesystem::path old_;
};

// An environment variable, set (or unset) for the life of the object.
class env_var {
 public:
  env_var(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~env_var() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  env_var(const env_var&) = delete;
  env_var& operator=(const env_var&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A configuration whose directories all lie in dir, files staying in place, directory mode.
inline config_rec config_in(const std::filesystem::path& dir) {
  config_rec c{};
  set_defaults(c);
  c.convert_mode = no_type;
  set_field_text(c.source_dir, (dir / "src").string());
  set_field_text(c.destin_dir, "");
  set_field_text(c.bad_dir, (dir / "bad").string());
  set_field_text(c.work_dir, (dir / "work").string());
  set_field_text(c.logo_dir, (dir / "logo.txt").string());
  set_field_text(c.log_dir, (dir / "frl.log").string());
  std::filesystem::create_directories(dir / "src");
  std::filesystem::create_directories(dir / "work");
  std::filesystem::create_directories(dir / "bad");
  return c;
}

// A configuration on drive D: (mapped to root): the source in D:\<source>, destination D:\DEST,
// bad files D:\BAD, work D:\WORK, log D:\FRL.LOG; otherwise the defaults with no conversion.
// The four directories are made under root.
inline config_rec drive_d_config(const std::filesystem::path& root, const std::string& source) {
  config_rec c{};
  set_defaults(c);
  c.convert_mode = no_type;
  set_field_text(c.source_dir, "D:\\" + source);
  set_field_text(c.destin_dir, "D:\\DEST");
  set_field_text(c.bad_dir, "D:\\BAD");
  set_field_text(c.work_dir, "D:\\WORK");
  set_field_text(c.logo_dir, "");
  set_field_text(c.log_dir, "D:\\FRL.LOG");
  for (const std::string& d :
       {source, std::string("DEST"), std::string("BAD"), std::string("WORK")})
    std::filesystem::create_directories(root / d);
  return c;
}

}  // namespace frl::testing
