#include "platform/pids_cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace frl::platform {

namespace {

std::string read_small_file(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

bool write_small_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// This process's cgroup in the hierarchy whose /proc/self/cgroup line has the controller field
// `controllers` ("" for the unified one, "pids" for v1's pids hierarchy).
std::string own_cgroup(const std::string& controllers) {
  std::string text = read_small_file("/proc/self/cgroup");
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t a = line.find(':');
    std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string field = line.substr(a + 1, b - a - 1);
    bool match = field == controllers;
    if (!match && !controllers.empty()) {
      // v1 may mount several controllers together: "cpu,pids".
      std::size_t start = 0;
      while (!match && start <= field.size()) {
        std::size_t comma = field.find(',', start);
        if (comma == std::string::npos) comma = field.size();
        match = field.compare(start, comma - start, controllers) == 0 &&
                comma - start == controllers.size();
        start = comma + 1;
      }
    }
    if (match) return line.substr(b + 1);
  }
  return {};
}

bool has_word(const std::string& text, const std::string& word) {
  std::size_t pos = 0;
  while ((pos = text.find(word, pos)) != std::string::npos) {
    bool starts = pos == 0 || text[pos - 1] == ' ';
    std::size_t end = pos + word.size();
    bool ends = end == text.size() || text[end] == ' ' || text[end] == '\n';
    if (starts && ends) return true;
    pos = end;
  }
  return false;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directories under which a run's cgroup may be made, best first.
std::vector<std::string> candidate_parents() {
  std::vector<std::string> parents;
  std::string unified_mount =
      is_dir("/sys/fs/cgroup/unified") ? "/sys/fs/cgroup/unified" : "/sys/fs/cgroup";
  std::string unified = own_cgroup("");
  if (!unified.empty() && !read_small_file(unified_mount + "/cgroup.controllers").empty()) {
    std::string dir = unified_mount + (unified == "/" ? "" : unified);
    if (has_word(read_small_file(dir + "/cgroup.subtree_control"), "pids")) parents.push_back(dir);
  }
  std::string v1 = own_cgroup("pids");
  if (!v1.empty() && is_dir("/sys/fs/cgroup/pids"))
    parents.push_back("/sys/fs/cgroup/pids" + (v1 == "/" ? "" : v1));
  return parents;
}

std::atomic<unsigned> serial{0};
pid_t named_for = 0;  // the run's process, for a worker; 0: this one

// The processes listed in a cgroup.procs file.
std::vector<pid_t> pids_in(const std::string& procs) {
  std::vector<pid_t> pids;
  pid_t value = 0;
  bool any = false;
  for (char c : read_small_file(procs) + "\n") {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else {
      if (any) pids.push_back(value);
      value = 0;
      any = false;
    }
  }
  return pids;
}

// Ends what the runs of a killed frl left running (its cgroups are named for a process that is
// gone) and removes their cgroups. An archiver of a killed run would otherwise go on writing
// into the level directories that the next run is using.
void remove_stale(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.rfind("frl-", 0) != 0) continue;
    long pid = std::strtol(name.c_str() + 4, nullptr, 10);
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    stale.push_back(parent + "/" + name);
  }
  closedir(dir);
  for (const std::string& cg : stale) {
    // A process leaves the list once it is dead and reaped (its new parent reaps it); the list
    // is awaited for up to two seconds.
    for (int i = 0; i < 200; ++i) {
      std::vector<pid_t> left = pids_in(cg + "/cgroup.procs");
      if (left.empty()) break;
      for (pid_t p : left) kill(p, SIGKILL);
      usleep(10000);
    }
    rmdir(cg.c_str());
  }
}

}  // namespace

void pids_cgroup::name_for_run(pid_t run) {
  named_for = run;
}

void pids_cgroup::end_stale_runs() {
  for (const auto& parent : candidate_parents()) remove_stale(parent);
}

std::unique_ptr<pids_cgroup> pids_cgroup::make(std::uint64_t max) {
  // Found once per process, when the leftovers of killed runs are also removed.
  static const std::vector<std::string> parents = [] {
    std::vector<std::string> found = candidate_parents();
    for (const auto& parent : found) remove_stale(parent);
    return found;
  }();
  for (const auto& parent : parents) {
    // A worker's carry its own number too: workers count on from the same serial.
    const std::string owner = named_for != 0
                                  ? std::to_string(named_for) + "-" + std::to_string(getpid())
                                  : std::to_string(getpid());
    std::string dir = parent + "/frl-" + owner + "-" + std::to_string(++serial);
    if (mkdir(dir.c_str(), 0755) != 0) continue;
    if (max == 0 || write_small_file(dir + "/pids.max", std::to_string(max))) {
      int fd = open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) return std::make_unique<pids_cgroup>(dir, fd);
    }
    rmdir(dir.c_str());
  }
  return nullptr;
}

pids_cgroup::~pids_cgroup() {
  close(procs_fd_);
  // Processes that were just killed may take a moment to leave it.
  for (int i = 0; i < 400; ++i) {
    if (rmdir(dir_.c_str()) == 0 || errno != EBUSY) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int pids_cgroup::add(pid_t pid) const {
  std::string text = std::to_string(pid);
  if (write(procs_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return errno ? errno : EIO;
  return 0;
}

std::vector<pid_t> pids_cgroup::members() const {
  return pids_in(dir_ + "/cgroup.procs");
}

std::vector<pid_t> pids_cgroup::signal_all(int sig) const {
  std::vector<pid_t> pids = members();
  for (pid_t p : pids) kill(p, sig);
  return pids;
}

}  // namespace frl::platform
