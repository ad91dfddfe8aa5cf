// Every value the processor's routines share. The routines take no arguments; they work on these
// members, which keep the names the rest of the processor uses. Texts are fixed-capacity buffers
// (capacity without the terminator).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/free_space.h"
#include "shared/config_ext.h"
#include "shared/config_rec.h"
#include "shared/fixed_text.h"

namespace frl {

inline constexpr int levels = 5;  // level directories 0..4
inline constexpr std::size_t path_cap = 79;
inline constexpr std::size_t name_cap = 19;
inline constexpr std::size_t line_cap = 299;

using path_text = fixed_text<path_cap>;
using name_text = fixed_text<name_cap>;
using line_text = fixed_text<line_cap>;

struct run_state {
  // Configuration.
  config_rec config{};
  config_ext ext{};  // the settings of the extension block after the record
  fixed_text<path_cap> config_file;

  // Run-wide values.
  int move_file = 0;
  int convert_file = 0;
  int dil_mode = 0;
  int work_drv = 0;
  int dest_drv = 0;
  platform::free_space_reply dfree{};
  std::uint64_t work_free = 0;  // 64-bit: a 32-bit product wraps on any disk above 4 GiB
  std::uint64_t dest_free = 0;
  std::array<path_text, levels> work_path{};
  std::array<path_text, levels> hold_path{};
  path_text source_path;
  path_text destin_path;

  // Per-file state.
  int level = 0;
  std::array<int, levels> count{};
  int copy_deep = 0;
  int found = 0;
  int full = 0;
  int readback = 0;
  int copyback = 0;
  std::uint64_t fil_k = 0;
  std::array<name_text, levels + 1> old_name{};
  std::array<name_text, levels + 1> new_name{};
  // Set by file_data: the upload's name as it stands in the source directory, old_name[0] but
  // for case. On a disk that tells case, foo.zip and FOO.ZIP are two callers' uploads: a line
  // names the one of its own spelling, and only when none has it another.
  name_text upload_name;
  int temp_type = 0;
  int work_type = 0;
  int original_type = 0;
  fixed_text<10> file_n;
  fixed_text<4> file_x;
  std::uint16_t o_year = 0, o_month = 0, o_day = 0, o_hour = 0, o_min = 0, o_sec = 0;
  std::uint16_t year = 0, month = 0, day = 0;
  int x_mode = 0;
  // Set by copy_file at level 0: the file's work is over (delivered, or sent to the bad files).
  // An archive the handler returns without it was passed over and keeps its line.
  int file_done = 0;
  // Set by file_data: the upload is still arriving (held open for writing elsewhere, or modified
  // within the settle time) and is left, with its line, for a later run.
  int arriving = 0;
  // Set by file_data: the listed file is left where it is, with its line (its name is longer than
  // a DOS name, or it is a symbolic link); nothing else is done with it.
  int left_alone = 0;
  // Set by the unpack at level 0 (cleared by file_data): the cleaned lines of the upload's
  // FILE_ID.DIZ or DESC.SDI; none for a file of no archive type or an archive without one.
  // update_desc makes them the description of the file's line.
  std::vector<std::string> diz_description;
  // Set by the pass: the line was made for a file FILES.BBS does not name. It reaches a list
  // only as the file's delivered or bad line; a file that stays goes back unlisted, as it was.
  int unlisted_file = 0;
  // Set by file_data: the upload is named as an archive its bytes are not (typing by content),
  // in words for its cause; the handler fails it before any archiver runs. Empty: no such
  // refusal. (new_name[0] carries the name its bytes gave an unconverted upload.)
  std::string content_refusal;
  path_text compress_file;
  path_text compress_path;
  // The re-upload check's fingerprints of this upload (SHA-256, hex; empty: not taken), reset per
  // file: its bytes (set before the unpack), its level-0 members (set after the level-0 unpack),
  // and the members its result holds (set at the level-0 repack). The delivery compares the
  // first two once more and records the delivered result with the last.
  std::string dupe_bytes;
  std::string dupe_members;
  std::string dupe_result_members;

  // Text buffers.
  // The FILES.BBS line being handled, whole, however long: its text is written back byte for byte
  // but for the parts the rewrite touches (the name and the date placeholder near its start).
  std::string desc;
  // Moving, the continuation lines directly below the file line in desc, each with its line end:
  // they go with it, unchanged, wherever its line goes.
  std::string desc_more;
  // In place, the continuation lines directly below the file line: the pass writes them back
  // below it once its work is over, unless its DIZ's lines took their place.
  std::string desc_below;
  line_text eline;
  fixed_text<160> misc2;
  fixed_text<5 + path_cap + 1 + name_cap + 1 + path_cap> command;
  path_text copy_from;
  path_text copy_to;
  name_text from_file;
  path_text source_bbs, destin_bbs, backup_bbs;
  path_text source_dil, destin_dil;

  // Directory search and time stamps.
  platform::dir_search ffblk;
  int done = 0;
  std::uint32_t ftime = 0;
  int handle = 0;

  // Streams.
  platform::binary_file conf;
  platform::text_file log;
  platform::text_file list;
  platform::text_file srcbbs, destbbs, backbbs;
  platform::text_file bad_bbs;
  platform::binary_file logo, comment;
  platform::binary_file con_source, con_destin;

  // Screen.
  int left = 0, top = 0, right = 0, bottom = 0, fground = 0, bground = 0;
};

}  // namespace frl
