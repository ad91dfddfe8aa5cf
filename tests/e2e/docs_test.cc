// The guides' commands are run, so that every command a sysop copies from docs/ works.
//
// In docs/*.md a fenced block opened with "```sh tested" is run with bash (set -euo pipefail), in
// document order, one bash per guide. "```LANG file=PATH" shows a file that the guides install
// (the same text must be in docs/examples/, under its own name or the one given by example=NAME);
// it is written to PATH before the blocks after it run. "```sh ci" holds commands that a script
// in scripts/ runs in CI exactly as written. Any other block marked as shell is an error. A
// "```text output" block right after a tested block shows what that block prints: its runs of
// lines between lines of "..." must be found in the output, whole and in order.
// Everything runs in a scratch area: /srv/bbs and /etc/ are moved below it, the built programs and
// scripts/SCAN come first on PATH. After a guide's blocks, the command of each cron line and each
// service's ExecStart that it showed are run too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "shared/config_ext_fields.h"
#include "testing/test_support.h"

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

struct block {
  std::string info;  // what follows the opening fence
  std::string text;
  int line = 0;
};

std::vector<block> fenced_blocks(const std::string& doc) {
  std::vector<block> r;
  std::istringstream in(doc);
  std::string line;
  int n = 0;
  block* open = nullptr;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else {
        r.push_back({line.substr(3), "", n});
        open = &r.back();
      }
    } else if (open) {
      open->text += line + "\n";
    }
  }
  return r;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::string word(const std::string& info, const std::string& key) {
  std::istringstream in(info);
  std::string w;
  while (in >> w)
    if (w.rfind(key, 0) == 0) return w.substr(key.size());
  return "";
}

bool has_word(const std::string& info, const std::string& w) {
  std::istringstream in(info);
  std::string x;
  while (in >> x)
    if (x == w) return true;
  return false;
}

bool shell_language(const std::string& info) {
  std::istringstream in(info);
  std::string lang;
  in >> lang;
  return lang == "sh" || lang == "bash" || lang == "shell" || lang == "console";
}

// The guides, the quick start first: later guides use the file area it lays out.
std::vector<fs::path> guides() {
  std::vector<fs::path> r;
  for (const auto& e : fs::directory_iterator(source_dir() / "docs"))
    if (e.path().extension() == ".md") r.push_back(e.path());
  std::sort(r.begin(), r.end(), [](const fs::path& a, const fs::path& b) {
    bool qa = a.filename() == "quickstart.md", qb = b.filename() == "quickstart.md";
    return qa != qb ? qa : a < b;
  });
  return r;
}

// The commands that a cron file or a systemd service would run, with the directory to run in.
std::vector<std::pair<std::string, std::string>> scheduled_commands(const block& b) {
  std::vector<std::pair<std::string, std::string>> r;
  std::string path = word(b.info, "file=");
  std::istringstream in(b.text);
  std::string line, cwd = "/";
  std::vector<std::string> exec;
  while (std::getline(in, line)) {
    if (path.find("/cron.d/") != std::string::npos) {
      if (line.empty() || line[0] == '#' || line.find('=') < line.find(' ')) continue;
      std::istringstream f(line);
      std::string skip;
      for (int i = 0; i < 6; ++i) f >> skip;  // five time fields and the user
      std::string command;
      std::getline(f, command);
      r.push_back({"/", command});
    } else if (line.rfind("WorkingDirectory=", 0) == 0) {
      cwd = line.substr(17);
    } else if (line.rfind("ExecStart=", 0) == 0) {
      exec.push_back(line.substr(10));
    }
  }
  for (const auto& e : exec) r.push_back({cwd, e});
  return r;
}

// The runs of lines of a sample output, split at its "..." lines, are found whole (from the
// start of a line) and in order in what was printed; empty when they are, else the first missing.
std::string missing_from_output(const std::string& sample, const std::string& printed) {
  std::vector<std::string> runs(1);
  std::istringstream in(sample);
  for (std::string line; std::getline(in, line);) {
    if (line == "...") {
      runs.emplace_back();
    } else {
      runs.back() += line + "\n";
    }
  }
  std::string text = "\n" + printed;
  std::size_t at = 0;
  for (const std::string& r : runs) {
    if (r.empty()) continue;
    std::size_t found = text.find("\n" + r, at);
    if (found == std::string::npos) return r;
    at = found + r.size();
  }
  return "";
}

TEST(guides, every_command_shown_runs) {
  scratch_dir d;
  std::string root = d.str();
  std::string path = (build_dir()).string() + ":" + (source_dir() / "scripts").string() + ":" +
                     std::getenv("PATH");
  auto moved = [&](std::string s) {
    s = replace_all(s, "/srv/bbs", root + "/srv/bbs");
    return replace_all(s, "/etc/", root + "/etc/");
  };
  std::string ci_script;
  for (const auto& e : fs::directory_iterator(source_dir() / "scripts"))
    if (e.is_regular_file()) ci_script += read_file(e.path());
  int tested = 0;
  for (const fs::path& guide : guides()) {
    std::string name = guide.filename().string();
    std::string script = "set -euo pipefail\n";
    std::vector<std::pair<std::string, std::string>> scheduled;
    std::vector<std::pair<std::string, const block*>> samples;  // output file, sample block
    const std::vector<block> blocks = fenced_blocks(read_file(guide));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const block& b = blocks[i];
      std::string where = name + ":" + std::to_string(b.line);
      std::string file = word(b.info, "file=");
      if (!file.empty()) {
        std::string example_name = word(b.info, "example=");
        if (example_name.empty()) example_name = fs::path(file).filename().string();
        fs::path example = source_dir() / "docs" / "examples" / example_name;
        EXPECT_EQ(read_file(example), b.text) << where << ": docs/examples/ differs";
        fs::path target = moved(file);
        fs::create_directories(target.parent_path());
        write_file(target, b.text);
        for (auto& c : scheduled_commands(b)) scheduled.push_back(c);
        continue;
      }
      if (!shell_language(b.info)) continue;
      if (has_word(b.info, "ci")) {
        std::istringstream in(b.text);
        std::string line;
        while (std::getline(in, line)) {
          if (line.empty() || line[0] == '#') continue;
          EXPECT_NE(ci_script.find(line), std::string::npos) << where << ": " << line;
        }
        continue;
      }
      ASSERT_TRUE(has_word(b.info, "tested"))
          << where << ": a shell block must be marked tested (or ci)";
      script += "cd " + root + "\n";
      if (i + 1 < blocks.size() && has_word(blocks[i + 1].info, "output")) {
        std::string out = root + "/.output-" + std::to_string(samples.size());
        script += "{\n" + moved(b.text) + "} >" + out + "\ncat " + out + "\n";
        samples.push_back({out, &blocks[i + 1]});
      } else {
        script += moved(b.text);
      }
      ++tested;
    }
    for (const auto& [cwd, command] : scheduled) {
      // The scheduler starts the installed program; here the built one stands in for it.
      std::string c = replace_all(command, "/usr/bin/", "");
      script += "cd " + moved(cwd) + "\n" + moved(c) + "\n";
    }
    run_result r = run({"bash", "-c", script}, d.path(), {{"PATH", path}, {"HOME", root}});
    EXPECT_EQ(r.status, 0) << name << "\n--- script\n"
                           << script << "--- output\n"
                           << r.out << r.err;
    for (const auto& [out, sample] : samples)
      EXPECT_EQ(missing_from_output(sample->text, read_file(out)), "")
          << name << ":" << sample->line << ": not what the block before it prints";
  }
  EXPECT_GT(tested, 0);
}

// Each setting of the extension block is documented with the default, and on frlsetup's screen
// with the label, that the programs take from their one table of those settings.
TEST(guides, the_settings_after_the_record_are_documented_as_the_programs_define_them) {
  auto line_with = [](const std::string& doc, const std::string& what) {
    std::istringstream in(doc);
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos) return line;
    return std::string();
  };
  const std::string frlcfg_md = read_file(source_dir() / "docs" / "frlcfg.md");
  const std::string formats_md = read_file(source_dir() / "docs" / "formats.md");
  const std::string frlsetup_md = read_file(source_dir() / "docs" / "frlsetup.md");
  const std::string frlcfg_1 = read_file(source_dir() / "docs" / "man" / "frlcfg.1");
  const std::string frlsetup_1 = read_file(source_dir() / "docs" / "man" / "frlsetup.1");
  for (const config_ext_field& f : config_ext_fields()) {
    std::string name = f.name, shown = default_text(f).empty() ? "empty" : default_text(f);
    for (const std::string* doc : {&frlcfg_md, &formats_md}) {
      std::string row = line_with(*doc, "| `" + name + "` |");
      EXPECT_NE(row.find("| " + shown + " |"), std::string::npos) << name << ": " << row;
    }
    if (f.number)
      EXPECT_NE(line_with(frlcfg_1, name + " \"").find("default " + shown), std::string::npos)
          << name;
    else
      EXPECT_NE(line_with(frlcfg_1, name).find("default " + shown + "\""), std::string::npos)
          << name;
    EXPECT_NE(frlsetup_md.find(f.label), std::string::npos) << f.label;
    EXPECT_NE(frlsetup_1.find(f.label), std::string::npos) << f.label;
  }
}

}  // namespace
}  // namespace frl::testing
