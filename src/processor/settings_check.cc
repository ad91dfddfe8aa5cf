// Settings that would make a run work in the wrong place or name its results wrongly are refused
// before anything is created: a record of zeros (a 0-byte FRL.CFG, say) would otherwise have the
// level directories made at the host's root and a directory pass made over it.
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "processor/processor.h"
#include "shared/config_rec.h"

namespace frl {

namespace {

// A command line holds something besides blanks.
bool has_command(const char* line, std::size_t capacity) {
  return field_text(line, capacity).find_first_not_of(' ') != std::string::npos;
}

}  // namespace

std::vector<std::string> unsafe_settings(const config_rec& c) {
  std::vector<std::string> why;
  auto refuse = [&](const char* field, const std::string& value, const std::string& reason) {
    why.push_back(std::string(field) + " \"" + value + "\" " + reason);
  };
  // Directories the run makes or moves files in: they must be there already.
  auto need_directory = [&](const char* field, const char* dir, std::size_t capacity) {
    std::string text = field_text(dir, capacity);
    if (text.empty())
      refuse(field, text, "is empty: a directory is needed");
    else if (!platform::directory_reached(text)) {
      // What stands there under that name in any case, so that a stray file or a link is found.
      std::string found;
      for (const std::string& e : platform::entries_named(text))
        found += (found.empty() ? "; found: " : ", ") + e;
      refuse(field, text, "is not a directory that exists" + found);
    }
  };

  const std::size_t cap = sizeof c.work_dir;
  need_directory("work_dir", c.work_dir, cap);
  std::string work = field_text(c.work_dir);
  if (!work.empty() && platform::same_file(work, "/"))
    refuse("work_dir", work, "is the root of the host: the level directories would be made there");
  need_directory("bad_dir", c.bad_dir, cap);
  if (c.list_mode != 1) {
    if (field_text(c.source_dir).empty())
      refuse("source_dir", "", "is empty outside list mode: there would be no area to process");
    if (c.move_mode != 0) need_directory("destin_dir", c.destin_dir, cap);
  }

  const int t = c.convert_mode;
  std::string mode = std::to_string(t);
  if (t < 0 || t > no_type) {
    why.push_back("convert_mode " + mode + " is out of range (0 to 9 name an archive type, " +
                  std::to_string(no_type) + " is no conversion)");
  } else if (t != no_type) {
    std::string id = field_text(c.id[t]);
    std::string entry = "names id[" + mode + "]";
    if (id.empty() || id[0] == '-')
      why.push_back("convert_mode " + mode + " " + entry + ", which is " +
                    (id.empty() ? "empty" : "cleared (extension \"" + id + "\")") +
                    ": converted uploads would have no extension of their own");
    else if (!has_command(c.p[t][0], sizeof c.p[t][0]) || !has_command(c.p[t][1], sizeof c.p[t][1]))
      why.push_back("convert_mode " + mode + " " + entry + " (" + id + "), which has no " +
                    (has_command(c.p[t][0], sizeof c.p[t][0]) ? "uncompress" : "compress") +
                    " command line");
  }
  return why;
}

void processor::refuse_unsafe_settings() {
  std::vector<std::string> why = unsafe_settings(config);
  if (why.empty()) return;
  for (const std::string& w : why) say(" FRL Configuration refused: " + w + "....\n");
  say(" FRL Nothing done: correct " + config_file.str() + " with frlsetup or frlcfg....\n");
  pause_seconds(3);
  close_it();
  fatal(1);
}

}  // namespace frl
