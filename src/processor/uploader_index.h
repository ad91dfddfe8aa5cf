// What conndoor keeps of the source directory's FILES.DIL between two moved files, so that the
// index is read once per pass rather than once per moved file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"

namespace frl {

// One live record of the index: the hash of its case-folded name and its number (its offset
// over the record size). The record itself stays in the file and is read to confirm a name, so
// the cache costs eight bytes a record, however large the index grows.
struct dil_name_entry {
  std::uint32_t hash;
  std::uint32_t number;  // the top bit is set once the record is blanked
};

struct dil_index_cache {
  // The index is taken from here only while the file is the one it was read from, unchanged
  // since: same device, inode, size and change times. Anything else reads it afresh.
  bool valid = false;
  platform::file_identity identity;
  std::int64_t size = 0;  // the file's length after conndoor's own writes
  // The records read from the file, in (hash, number) order, and those appended since, in file
  // order, until they are merged in.
  std::vector<dil_name_entry> sorted;
  std::vector<dil_name_entry> added;
};

}  // namespace frl
