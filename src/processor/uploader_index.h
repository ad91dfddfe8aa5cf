// What conndoor keeps of the source directory's FILES.DIL between two moved files, so that the
// index is read once per pass rather than once per moved file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"

namespace frl {

struct dil_index_cache {
  // The index is taken from here only while the file is the one it was read from, unchanged
  // since: same device, inode, size and change times. Anything else reads it afresh.
  bool valid = false;
  platform::file_identity identity;
  std::string bytes;  // the whole file as it stands after conndoor's own writes
  // Lower-case name -> offsets of the live records of that name, in file order.
  std::unordered_map<std::string, std::vector<std::int64_t>> live;
};

}  // namespace frl
