// The DOS directory search (find first / find next with attribute 0).
//
// Only regular files are found: no directories, no symbolic links, no hidden files (names that
// begin with "."). Names come back in upper case, in byte order of those upper-case names; this is
// the fixed stand-in for DOS's directory order, on which the archive handler and the date finder
// depend. "*.*" matches every name. A name longer than the processor's 19-character name slots is
// never cut short (a cut name would point at another file), and a name holding a backslash is
// never taken apart as a path (it would lead out of the directory): the search passes over such
// a name and lists it in passed_over() so the caller can log it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frl::platform {

inline constexpr std::size_t max_search_name = 19;

class dir_search {
 public:
  // The pattern is a configured path whose last component may hold "*" and "?" (matched without
  // regard to case, as DOS does). true when a file was found; its details are then in the members.
  bool find_first(std::string_view configured_pattern);
  bool find_next();

  // The current match.
  const std::string& ff_name() const { return name_; }
  const std::string& ff_host_name() const { return host_name_; }  // as it stands on the disk
  std::uint64_t ff_fsize() const { return size_; }
  std::uint32_t ff_stamp() const { return stamp_; }   // DOS date << 16 | DOS time
  std::uint8_t ff_attrib() const { return attrib_; }  // 0x01 read-only

  // Clears the read-only attribute of the current match (gives its owner read and write), from
  // what the search already knows of it: no second lookup, and no call when nothing changes.
  bool clear_current_attributes() const;

  // Names the last find_first passed over: too long for the name slots, or holding a backslash.
  const std::vector<std::string>& passed_over() const { return passed_over_; }

 private:
  bool load_current();
  bool list_directory(std::string_view pattern);
  std::string dir_;
  std::vector<std::string> names_;  // upper-case, sorted
  std::vector<std::string> host_names_;
  std::size_t next_ = 0;
  std::string name_;
  std::uint64_t size_ = 0;
  std::uint32_t stamp_ = 0;
  std::uint8_t attrib_ = 0;
  unsigned mode_ = 0;
  std::string host_name_;
  std::string pattern_;
  bool listed_ = false;  // false while only an exact name has been looked at
  std::vector<std::string> passed_over_;
};

// DOS wildcard match of a name against a pattern, case-blind; "*.*" matches everything.
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace frl::platform
