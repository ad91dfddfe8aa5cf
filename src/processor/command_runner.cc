// The external command runner: turns a compress, uncompress or add-logo template of the
// configuration into a program run, and waits for it.
//
// A template is split into at most 12 words of at most 19 characters; "%1", "%2" and "%3" in a
// word stand for compress_path, compress_file and the logo file. The words are started as
// argument words (never through a shell), with every placeholder value turned into the absolute
// host path it names. The directory pattern of "%1" (the compress line's "work\*.*") becomes the
// matching entries of that directory, as relative names ("./NAME"), and the program is started
// there: so archivers store their members under their own relative names. "%2" and "%3" name one
// file each: a "*" or "?" in them is part of that name (an archive member's name is the caller's).
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr int max_words = 12;
constexpr std::size_t template_word_cap = 19;
constexpr std::size_t expanded_word_cap = 199;

// One part of an expanded word: literal template text, or a placeholder's value (a DOS or
// native path, handed on in host form).
struct segment {
  bool is_path;
  std::string text;
  bool pattern = false;  // a directory pattern that stands for the entries it matches
};

bool has_wildcard(std::string_view path) {
  return platform::last_component(path).find_first_of("*?") != std::string_view::npos;
}

// The directory part of a path: "D:\WORK\L0W" of "D:\WORK\L0W\*.*" or of "D:\WORK\L0W\A.ZIP".
std::string directory_part(std::string_view path) {
  std::string_view pattern = platform::last_component(path);
  std::string dir(path.substr(0, path.size() - pattern.size()));
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.size() == 2 && dir[1] == ':') dir += '\\';  // "C:" alone would be drive-relative
  return dir.empty() ? "." : dir;
}

// The entries of a directory a wildcard matches, each given as ./NAME: a member's name is the
// uploader's, and archivers read a word beginning with "-" as an option and one beginning with
// "@" or "!" as a list file. Written after "./", no name is anything but a file name.
std::vector<std::string> wildcard_entries(std::string_view path) {
  std::vector<std::string> names;
  std::string_view pattern = platform::last_component(path);
  for (const auto& e : platform::list_directory(directory_part(path))) {
    if (!platform::dos_match(pattern, e.name)) continue;
    names.push_back("./" + e.name);
  }
  return names;
}

}  // namespace

void processor::run_external() {
  std::optional<external_command> command = form_command();
  if (!command) return;
  readback = run_command(*command);
}

int processor::run_command(const external_command& c) {
  // A step writes only where its output belongs: an unpack into the directory it unpacks to, a
  // repack or a logo into the hold directory; an unpack also reads the archive it unpacks.
  program_reach reach;
  if (x_mode == 1) {
    reach.read.push_back(compress_file.str());
    reach.write.push_back(compress_path.str());
    reach.list.push_back(directory_part(compress_file.view()));
    // An upload's own levels count against its budget; the check of a repack unpacks what
    // was counted already.
    reach.unpack = compress_path.view() == work_path[level].view();
  } else {
    reach.write.push_back(hold_path[level].str());
    // A repack reads the level it packs; a logo line may read the logo file.
    if (x_mode == 0) reach.read.push_back(work_path[level].str());
    if (x_mode == 2 && config.logo_mode == 1) reach.read.push_back(field_text(config.logo_dir));
  }
  int status = start_program(c.argv, c.cwd, reach).status;
  // A program ended by a stop request has not failed: the run ends before its status counts.
  check_stop();
  return status;
}

std::optional<processor::external_command> processor::form_command() {
  if (x_mode < 0 || x_mode > 2) return std::nullopt;
  const int extension_mode = x_mode == 1 ? work_type : config.convert_mode;
  if (readback != 0 || extension_mode < 0 || extension_mode >= no_type) return std::nullopt;

  // The placeholder values. A value cut at its buffer would name another file: no run then.
  bool whole = true;
  if (x_mode == 0) {
    whole = compress_file.format("%s\\%s", hold_path[level].c_str(), new_name[level].c_str()) &&
            compress_path.format("%s\\*.*", work_path[level].c_str());
  } else if (x_mode == 1) {
    const path_text& from = level == 0 ? source_path : work_path[level - 1];
    const std::string name(level == 0 ? upload_file_name() : old_name[level].view());
    whole = compress_file.format("%s\\%s", from.c_str(), name.c_str()) &&
            compress_path.assign(work_path[level]);
  } else {
    whole = compress_file.format("%s\\%s", hold_path[level].c_str(), new_name[0].c_str());
    // A DOS path is upper-cased, as DOS names are; a host path is kept as given, since on a
    // disk that tells case the upper-cased one may name another file, or none.
    if (platform::drive_letter(field_text(config.logo_dir)))
      for (char& c : config.logo_dir)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!whole) {
    readback = 1;
    note_cause("the paths of " + (x_mode == 2 ? new_name[0].str() : old_name[level].str()) +
               " in the work directory " + written_path(work_path[level].view()) +
               " are too long to hand to a program");
    return std::nullopt;
  }
  readback = 0;
  return expand_line(extension_mode, x_mode == 2 ? hold_path[level] : work_path[level]);
}

std::optional<processor::external_command> processor::expand_line(int extension_mode,
                                                                  std::string_view start_dir) {
  // The word table: each slot holds at most 199 characters.
  std::array<fixed_text<expanded_word_cap>, max_words> pm{};
  std::array<std::vector<segment>, max_words> parts{};

  // Splitting: words end at a blank; a run of blanks separates once; words are cut after their
  // 19th character; words after the 12th are ignored.
  const std::string line = field_text(config.p[extension_mode][x_mode]);
  std::array<std::string, max_words> raw{};
  std::size_t pos = 0;
  for (int n = 0; pos < line.size() && n < max_words; ++n) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    raw[n] = line.substr(pos, std::min(end - pos, template_word_cap));
    pos = end;
    while (pos < line.size() && line[pos] == ' ') ++pos;
  }

  // Expansion. A "%" followed by anything but 1, 2 or 3, and a "%" at the end of a word, stay as
  // written; the status ends as 1 when the last "%" of the call was an unknown one. A word that
  // grows past its slot is not cut (a cut path names another file): the run is refused.
  const std::string logo = field_text(config.logo_dir);
  bool too_long = false;
  for (int n = 0; n < max_words; ++n) {
    eline.assign(raw[n]);
    const std::string word = eline.str();
    std::string literal;
    auto add = [&](std::string_view text, bool is_path, bool pattern = false) {
      if (!pm[n].append(text)) too_long = true;
      if (is_path) {
        if (!literal.empty()) parts[n].push_back({false, std::move(literal)});
        literal.clear();
        parts[n].push_back({true, std::string(text), pattern});
      } else {
        literal += text;
      }
    };
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%') {
        add(std::string_view(&word[i], 1), false);
        continue;
      }
      readback = 0;
      if (i + 1 >= word.size()) {
        add("%", false);
        continue;
      }
      char number = word[++i];
      if (number == '1')
        add(compress_path, true, has_wildcard(compress_path));
      else if (number == '2')
        add(compress_file, true);
      else if (number == '3')
        add(logo, true);
      else {
        readback = 1;
        add(std::string{'%', number}, false);
      }
    }
    if (!literal.empty()) parts[n].push_back({false, std::move(literal)});
  }

  const char first = config.p[extension_mode][x_mode][0];
  if (x_mode == 2 && first == '/') {
    comment_zip();
    return std::nullopt;
  }
  if (x_mode == 2 && first == '\0') return std::nullopt;
  if (too_long) {
    readback = 1;
    note_cause("a word of the " +
               std::string(x_mode == 0   ? "compress"
                           : x_mode == 1 ? "uncompress"
                                         : "add-logo") +
               " line \"" + line + "\" of the archive type " +
               field_text(config.id[extension_mode]) +
               " grows past 199 characters once its paths are put in");
    return std::nullopt;
  }

  // The argument words: word 0 and the words after it up to the first empty one.
  std::vector<std::string> argv;
  std::string cwd;
  for (int n = 0; n < max_words; ++n) {
    if (n > 0 && pm[n].empty()) break;
    std::vector<std::string> entries;
    bool wild = false;
    std::string host_word;
    for (const segment& s : parts[n]) {
      if (!s.is_path || s.text.empty()) {
        host_word += s.text;
        continue;
      }
      if (s.pattern) {
        if (!wild) entries = wildcard_entries(s.text);
        if (cwd.empty()) cwd = platform::resolve_directory(directory_part(s.text)).path;
        wild = true;
        host_word += '\0';  // stands for the entry
        continue;
      }
      platform::host_path hp = platform::resolve(s.text);
      if (!hp.ok()) {
        readback = 1;  // a drive that no directory stands for: nothing to hand on
        note_cause(written_path(s.text) + ": " + platform::open_refusal(s.text, "r"));
        return std::nullopt;
      }
      host_word += hp.path;
    }
    if (!wild) {
      argv.push_back(host_word);
      continue;
    }
    for (const std::string& e : entries) {
      std::string arg;
      for (char c : host_word) {
        if (c == '\0')
          arg += e;
        else
          arg += c;
      }
      argv.push_back(arg);
    }
  }
  // Without a wildcard the program starts where its output belongs: an uncompress or compress
  // run in the level's work directory (archivers that unpack into the current directory work
  // there), an add-logo run in the hold directory.
  if (cwd.empty()) cwd = platform::resolve_directory(start_dir).path;
  if (argv.empty()) argv.emplace_back();
  return external_command{std::move(argv), std::move(cwd)};
}

void processor::comment_it() {
  x_mode = 2;
  step_clock timed(*this, "logo");
  run_external();
  // The file fails (the copy step sends it to the bad files): the log says so and why.
  if (readback == 0) return;
  log_text("** Ferrolith says - " + old_name[0].str() +
           " - Logo could not be added, sent to the bad files **\n");
  note_program_failure(last_program_);
}

}  // namespace frl
