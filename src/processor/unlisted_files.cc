// Files of the source directory that its FILES.BBS does not name (a sysop's copy, an upload whose
// line was lost), taken up after the listed ones when ext.unlisted is 1. Each gets a line made for
// it, laid out as the area's file lines are (its name, a date placeholder where they have one, its
// DIZ's lines in their description's column), which the pass handles as it handles a listed
// file's line; only its delivered or bad line ever reaches a list.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file_system.h"
#include "processor/list_fingerprint.h"
#include "processor/list_line.h"
#include "processor/processor.h"

namespace frl {

namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// A DOS 8.3 name that a line can carry in its first word: a base of 1 to 8 characters, at most
// one dot, an extension of at most 3, and nothing a DOS name cannot hold.
bool dos_name(std::string_view name) {
  if (name.empty() || name.size() > dos_name_cap || cannot_be_a_dos_name(name)) return false;
  if (name.find_first_of(" \t") != std::string_view::npos) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3 &&
         name.find('.', dot + 1) == std::string_view::npos;
}

// The upper-cased first words of the lines in the bytes a list gained.
std::vector<std::string> names_in(std::string_view bytes) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string line(bytes.substr(at, end - at));
    at = end + 1;
    std::erase(line, '\x1a');
    if (may_name_a_file(line)) names.push_back(upper(name_field(line)));
  }
  return names;
}

}  // namespace

int processor::list_unlisted(const std::vector<std::string>& named) {
  unlisted_.clear();
  unlisted_at_ = 0;
  listed_meanwhile_.clear();
  bbs_size_seen_ = bbs_before_ ? bbs_before_->size : 0;
  bbs_edited_ = false;
  if (ext.unlisted != 1) return 0;

  std::set<std::string> listed;
  for (const std::string& n : named) listed.insert(upper(n));
  // The search gives regular files only, upper-cased and sorted: a stable order from run to run.
  platform::dir_search s;
  for (bool more = s.find_first(field_text(config.source_dir) + "\\*.*"); more;
       more = s.find_next()) {
    const std::string& name = s.ff_name();
    if (listed.contains(name) || own_file_name(name)) continue;
    if (!dos_name(name)) {
      log_text("** Ferrolith says - " + name + " - Not listed, and no DOS name; passed over **\n");
      continue;
    }
    unlisted_.push_back(name);
  }
  for (const std::string& name : s.passed_over())
    log_text("** Ferrolith says - " + name + " - Not listed, and no DOS name; passed over **\n");
  return static_cast<int>(unlisted_.size());
}

bool processor::listed_meanwhile(std::string_view name) {
  if (bbs_edited_) return true;
  if (!bbs_before_) return false;
  // FILES.BBS is read again only when its size shows that the BBS has written to it.
  std::optional<std::uint64_t> size = platform::file_size(source_bbs);
  if (size && *size != bbs_size_seen_) {
    std::optional<list_change> change = compare_list(source_bbs, *bbs_before_);
    bbs_size_seen_ = *size;
    if (change && change->what == list_change::kind::grown)
      listed_meanwhile_ = names_in(change->added);
    else if (change && change->what == list_change::kind::changed)
      bbs_edited_ = true;  // edited by hand: which files it names is no longer known
  }
  if (bbs_edited_) return true;
  return std::find(listed_meanwhile_.begin(), listed_meanwhile_.end(), upper(name)) !=
         listed_meanwhile_.end();
}

void processor::describe_unlisted_line() {
  diz_took_below_ = false;
  if (diz_description.empty() || ext.diz_mode == 0) return;
  desc = made_line(name_field(desc), unlisted_layout_, diz_description, &desc_more) + "\n";
}

bool processor::next_unlisted_line(std::string& into) {
  const std::string source_dir = field_text(config.source_dir);
  while (unlisted_at_ < unlisted_.size()) {
    const std::string& name = unlisted_[unlisted_at_++];
    // Gone meanwhile, or listed by the BBS since the pass began: that line, kept for the next
    // run, takes it up then.
    if (!platform::file_exists(source_dir + "\\" + name) || listed_meanwhile(name)) continue;
    into = made_line(name, unlisted_layout_, {}, nullptr) + "\n";
    return true;
  }
  return false;
}

}  // namespace frl
