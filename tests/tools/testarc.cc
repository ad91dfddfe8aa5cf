// testarc: a small archiver of its own format, for tests that need an archiver to fail on demand.
//
//   testarc a ARCHIVE NAME...   create ARCHIVE from the named files and directories (recursively;
//                               links and pipes are stored as such, never followed)
//   testarc x ARCHIVE [DIR]     unpack into DIR (default: the current directory), restoring links
//                               and pipes; members with absolute or ".." paths are refused
//   testarc l ARCHIVE           list the member names, one a line
//
// Environment:
//   FRL_TESTARC_FAIL=RULE[,RULE...]   RULE is OP:WHAT:STATUS. When OP ("a", "x" or "*") is the
//       operation and WHAT matches, testarc exits with STATUS at once, doing nothing. WHAT is a
//       name pattern ("*" and "?", case-blind) matched against the archive's file name, or "Ln"
//       for level n: the last component of the directory unpacked into (x, "LnW") or of the
//       archive's directory (a, "LnH").
//   FRL_TESTARC_TRACE=FILE   one line is appended to FILE at every start: "OP ARCHIVE CWD".
//
// Format: "FRLTESTARC\n", then per member "F SIZE NAME\n" and SIZE bytes, "D NAME\n",
// "L NAME\tTARGET\n" (a symbolic link) or "P NAME\n" (a named pipe). Exit statuses: 0 done, 1 a
// damaged archive or a file that cannot be read or written, 2 bad usage.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string magic = "FRLTESTARC\n";

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool glob(std::string_view p, std::string_view n) {
  if (p.empty()) return n.empty();
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= n.size(); ++i)
      if (glob(p.substr(1), n.substr(i))) return true;
    return false;
  }
  return !n.empty() && (p[0] == '?' || upper(p[0]) == upper(n[0])) &&
         glob(p.substr(1), n.substr(1));
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

// The exit status a FRL_TESTARC_FAIL rule asks for, or -1.
int injected_failure(const std::string& op, const fs::path& archive, const fs::path& dir) {
  const char* rules = std::getenv("FRL_TESTARC_FAIL");
  if (!rules) return -1;
  fs::path level_dir = op == "x" ? dir : archive.parent_path();
  if (level_dir.empty()) level_dir = fs::current_path();
  std::string level_name = fs::absolute(level_dir).lexically_normal().filename().string();
  if (level_name.empty()) level_name = fs::absolute(level_dir).parent_path().filename().string();
  for (const std::string& rule : split(rules, ',')) {
    auto f = split(rule, ':');
    if (f.size() != 3 || (f[0] != "*" && f[0] != op)) continue;
    const std::string& what = f[1];
    bool hit = glob(what, archive.filename().string());
    if (what.size() == 2 && upper(what[0]) == 'L' && what[1] >= '0' && what[1] <= '9')
      hit = level_name.size() == 3 && upper(level_name[0]) == 'L' && level_name[1] == what[1];
    if (hit) return std::atoi(f[2].c_str());
  }
  return -1;
}

void trace(const std::string& op, const std::string& archive) {
  if (const char* file = std::getenv("FRL_TESTARC_TRACE")) {
    std::ofstream out(file, std::ios::app);
    out << op << ' ' << archive << ' ' << fs::current_path().string() << '\n';
  }
}

bool add(std::ostream& out, const fs::path& p, const std::string& name) {
  fs::file_status st = fs::symlink_status(p);
  if (fs::is_symlink(st)) {
    out << "L " << name << '\t' << fs::read_symlink(p).string() << '\n';
  } else if (fs::is_directory(st)) {
    out << "D " << name << '\n';
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
      if (!add(out, p / n, name + "/" + n)) return false;
  } else if (fs::is_fifo(st)) {
    out << "P " << name << '\n';
  } else {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out << "F " << bytes.str().size() << ' ' << name << '\n' << bytes.str();
  }
  return static_cast<bool>(out);
}

int pack(const fs::path& archive, const std::vector<std::string>& names) {
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  if (!out) return 1;
  out << magic;
  for (std::string n : names) {
    fs::path p = n;
    if (n.rfind("./", 0) == 0) n = n.substr(2);
    if (!add(out, p, n)) return 1;
  }
  out.close();
  return out ? 0 : 1;
}

bool safe_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

// Calls each(kind, name, target_or_bytes) for every member; false when the archive is damaged.
template <typename F>
bool read_members(const fs::path& archive, F each) {
  std::ifstream in(archive, std::ios::binary);
  std::string head(magic.size(), '\0');
  if (!in || !in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != magic)
    return false;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3 || line[1] != ' ') return false;
    std::string rest = line.substr(2);
    if (line[0] == 'F') {
      std::size_t sp = rest.find(' ');
      if (sp == std::string::npos) return false;
      std::size_t size = std::strtoul(rest.substr(0, sp).c_str(), nullptr, 10);
      std::string bytes(size, '\0');
      if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return false;
      if (!each('F', rest.substr(sp + 1), bytes)) return false;
    } else if (line[0] == 'L') {
      std::size_t tab = rest.find('\t');
      if (tab == std::string::npos) return false;
      if (!each('L', rest.substr(0, tab), rest.substr(tab + 1))) return false;
    } else if (line[0] == 'D' || line[0] == 'P') {
      if (!each(line[0], rest, "")) return false;
    } else {
      return false;
    }
  }
  return true;
}

int unpack(const fs::path& archive, const fs::path& dir) {
  bool ok = read_members(archive, [&](char kind, const std::string& name, const std::string& v) {
    if (!safe_name(name)) return false;
    fs::path p = dir / name;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (kind == 'D') return fs::create_directories(p, ec) || fs::is_directory(p);
    fs::remove(p, ec);
    if (kind == 'L') {
      fs::create_symlink(v, p, ec);
      return !ec;
    }
    if (kind == 'P') return mkfifo(p.c_str(), 0600) == 0;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << v;
    return static_cast<bool>(out);
  });
  return ok ? 0 : 1;
}

int list(const fs::path& archive) {
  bool ok = read_members(archive, [](char, const std::string& name, const std::string&) {
    std::cout << name << '\n';
    return true;
  });
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || (args[0] != "a" && args[0] != "x" && args[0] != "l")) {
    std::cerr << "usage: testarc a ARCHIVE NAME... | x ARCHIVE [DIR] | l ARCHIVE\n";
    return 2;
  }
  const std::string& op = args[0];
  fs::path archive = args[1];
  fs::path dir = op == "x" && args.size() > 2 ? fs::path(args[2]) : fs::current_path();
  trace(op, args[1]);
  if (int status = injected_failure(op, archive, dir); status >= 0) return status;
  try {
    if (op == "a") return pack(archive, std::vector<std::string>(args.begin() + 2, args.end()));
    if (op == "x") return unpack(archive, dir);
    return list(archive);
  } catch (const std::exception& e) {
    std::cerr << "testarc: " << e.what() << '\n';
    return 1;
  }
}
