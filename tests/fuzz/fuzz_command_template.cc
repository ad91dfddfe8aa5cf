// Command line templates from arbitrary bytes, through the runner's own splitting and expansion
// (form_command: everything run_external does short of starting the program). Each result is
// checked against a plain reading of the template rules: at most 12 words of at most 19
// characters, blanks separating, %1 %2 %3 standing for the two paths and the logo (as host paths;
// the compress line's wildcard as the directory's entries), the argument list ending at the first
// empty word, and a word that grows past 199 characters refusing the run. Nothing is ever started.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_rig.h"

namespace {

namespace fs = std::filesystem;
using frl::fuzzing::input;

// A DOS name from input bytes: up to 8 letters or digits, a dot and up to 3 more.
std::string name_from(input& in) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string n;
  std::size_t base = in.byte() % 8 + 1, ext = in.byte() % 4;
  for (std::size_t i = 0; i < base; ++i) n += alphabet[in.byte() % 36];
  if (ext > 0) n += '.';
  for (std::size_t i = 1; i < ext; ++i) n += alphabet[in.byte() % 36];
  return n;
}

std::string host(std::string dos) {
  for (char& c : dos)
    if (c == '\\') c = '/';
  return dos;
}

const fs::path& area() {
  static const fs::path dir = [] {
    fs::path d = frl::fuzzing::scratch();
    for (int l = 0; l < 5; ++l) {
      fs::create_directories(d / ("L" + std::to_string(l) + "W"));
      fs::create_directories(d / ("L" + std::to_string(l) + "H"));
      frl::fuzzing::put(d / ("L" + std::to_string(l) + "W") / "A.TXT", "a");
      frl::fuzzing::put(d / ("L" + std::to_string(l) + "W") / "-OPT.TXT", "o");
      fs::create_directories(d / ("L" + std::to_string(l) + "W") / "SUB");
    }
    fs::create_directories(d / "NEW");
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  const fs::path& dir = area();
  frl::fuzzing::rig r;
  frl::processor& p = r.p;
  p.x_mode = in.byte() % 3;
  p.level = in.byte() % 5;
  p.work_type = 0;
  p.config.convert_mode = 0;
  p.readback = 0;
  for (int l = 0; l < 5; ++l) {
    p.work_path[l].assign((dir / ("L" + std::to_string(l) + "W")).string());
    p.hold_path[l].assign((dir / ("L" + std::to_string(l) + "H")).string());
  }
  p.source_path.assign((dir / "NEW").string());
  p.old_name[p.level].assign(name_from(in));
  p.new_name[p.level].assign(name_from(in));
  p.new_name[0].assign(name_from(in));
  std::string logo_name = name_from(in);  // never there: a "/" line writes nothing
  std::string logo = (dir / logo_name).string();
  frl::set_field_text(p.config.logo_dir, logo);
  p.compress_path.assign(p.work_path[p.level]);  // what an add-logo line's %1 keeps
  std::string line = in.rest().substr(0, 79);
  line = line.substr(0, line.find('\0'));
  frl::set_field_text(p.config.p[0][p.x_mode], line);

  std::optional<frl::processor::external_command> got = p.form_command();

  // The placeholder values as the rules give them.
  std::string file, path = p.compress_path.str();
  if (p.x_mode == 0) {
    file = p.hold_path[p.level].str() + "\\" + p.new_name[p.level].str();
    path = p.work_path[p.level].str() + "\\*.*";
  } else if (p.x_mode == 1) {
    file = (p.level == 0 ? p.source_path : p.work_path[p.level - 1]).str() + "\\" +
           p.old_name[p.level].str();
    path = p.work_path[p.level].str();
  } else {
    file = p.hold_path[p.level].str() + "\\" + p.new_name[0].str();
  }
  FUZZ_CHECK(p.compress_file == file && p.compress_path == path);

  // Splitting.
  std::vector<std::string> words;
  for (std::size_t pos = 0; pos < line.size() && words.size() < 12;) {
    std::size_t end = std::min(line.find(' ', pos), line.size());
    words.push_back(line.substr(pos, std::min<std::size_t>(end - pos, 19)));
    pos = end;
    while (pos < line.size() && line[pos] == ' ') ++pos;
  }
  words.resize(12);

  // Expansion: the DOS text decides emptiness and the 199-character slot; the host text is what
  // the program gets, a NUL (which no template holds) marking where a wildcard's entries go.
  bool wildcard = p.x_mode == 0;
  std::string upper_logo = logo;
  for (char& c : upper_logo)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::vector<std::string> dos(12), hosted(12);
  int status = 0;
  bool too_long = false;
  for (int n = 0; n < 12; ++n) {
    const std::string& w = words[n];
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '%' || i + 1 >= w.size()) {
        if (w[i] == '%') status = 0;
        dos[n] += w[i];
        hosted[n] += w[i];
        continue;
      }
      status = 0;
      char k = w[++i];
      if (k == '1') {
        dos[n] += path;
        hosted[n] += wildcard ? std::string(1, '\0') : host(path);
      } else if (k == '2') {
        dos[n] += file;
        hosted[n] += host(file);
      } else if (k == '3') {
        // The run upper-cases the logo path; the directories that exist are matched case-blind.
        dos[n] += upper_logo;
        hosted[n] += (dir / logo_name).string();
      } else {
        status = 1;
        dos[n] += '%';
        dos[n] += k;
        hosted[n] += '%';
        hosted[n] += k;
      }
    }
    if (dos[n].size() > 199) too_long = true;
  }
  // An add-logo line that is empty or begins with "/" starts nothing; the status stays as the
  // expansion left it (1 only when its last "%" was an unknown one).
  if (p.x_mode == 2 && (line.empty() || line[0] == '/')) {
    FUZZ_CHECK(!got && p.readback == status);
    return 0;
  }
  if (too_long) {
    FUZZ_CHECK(!got && p.readback == 1);
    return 0;
  }
  FUZZ_CHECK(got.has_value() && p.readback == status);

  const std::vector<std::string> entries = {"./-OPT.TXT", "./A.TXT", "./SUB"};
  std::vector<std::string> argv;
  bool any_wild = false;
  for (int n = 0; n < 12; ++n) {
    if (n > 0 && dos[n].empty()) break;
    if (hosted[n].find('\0') == std::string::npos) {
      argv.push_back(hosted[n]);
      continue;
    }
    any_wild = true;
    for (const std::string& e : entries) {
      std::string a;
      for (char c : hosted[n]) a += c == '\0' ? e : std::string(1, c);
      argv.push_back(a);
    }
  }
  if (argv.empty()) argv.emplace_back();
  FUZZ_CHECK(got->argv == argv);
  std::string cwd = any_wild || p.x_mode != 2 ? host(p.work_path[p.level].str())
                                              : host(p.hold_path[p.level].str());
  FUZZ_CHECK(got->cwd == cwd);
  return 0;
}
