// The journal of deliveries: what a run is putting where, kept in the work directory so that a
// run killed half-way through a delivery leaves enough for the next run to finish it or undo it,
// and every upload ends in exactly one place with exactly one line and one index record.
//
// The file is text, one record a line, fields separated by tabs, every field escaped (%25 %09
// %0A %0D %00 for "%", tab, LF, CR and NUL). Its first line is "FRL-JOURNAL 1". Records, each
// naming its delivery by a number:
//   P n upload result device inode   the result is about to be placed (result empty: none)
//   U n device inode size mtime      the upload itself, written with its P record: only that
//                                     file is ever removed as its upload (a journal without it,
//                                     of an older run, removes whatever bears the name)
//   L n list from line index         its line is about to be appended to list; from is the
//                                     list's size before (-1: the line is in a rebuilt list, so
//                                     anywhere in it); index 1 when its FILES.DIL record follows
//   I n source at destin from record its index record is about to be appended to destin (then
//                                     the one at offset at of source blanked; at -1: a new one)
//   D n                              the delivery is over (its upload removed, or kept)
// A last line without its line end (a kill while it was written) is not a record. A record is
// written whole or not at all: one the file could not take whole is taken back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace frl {

struct journal_delivery {
  long id = 0;
  std::string upload;  // configured paths
  std::string result;  // empty: nothing is placed (an empty upload that is only removed)
  std::uint64_t device = 0, inode = 0;  // of the placed result
  // The upload as it was (device, inode, size, modification time); none in an older journal.
  std::optional<platform::file_identity> upload_id;
  bool listed = false;  // an L record: the line was about to be written
  std::string list;
  std::int64_t list_from = 0;
  std::string line;  // as written, ending in "\n"
  bool with_index = false;
  bool indexed = false;  // an I record
  std::string source_dil, destin_dil;
  std::int64_t source_at = -1, destin_from = 0;
  std::string record;  // 51 bytes
  bool done = false;
};

// Parses a journal's bytes; deliveries in the order they began.
std::vector<journal_delivery> parse_journal(std::string_view bytes);

// Text of a field as the journal stores it, and back.
std::string journal_escape(std::string_view field);
std::string journal_unescape(std::string_view field);

class delivery_journal {
 public:
  // The journal of a work directory (configured path).
  static std::string path_in(std::string_view work_dir);

  // Makes the journal of this work directory the one deliveries are noted in. The file is made
  // only by the first delivery, so a run that delivers nothing leaves none.
  void open(std::string_view work_dir);
  bool is_open() const { return !path_.empty(); }
  // Each record is written through to the file before the step it announces, so a killed run
  // leaves it behind; sync() makes them durable before an irreversible step.
  // 0 when the record could not be written (last_error() says why).
  long place(std::string_view upload, std::string_view result, std::uint64_t device,
             std::uint64_t inode, const std::optional<platform::file_identity>& upload_id);
  bool line(long id, std::string_view list, std::int64_t from, std::string_view text,
            bool with_index);
  bool index(long id, std::string_view source, std::int64_t at, std::string_view destin,
             std::int64_t from, std::string_view record);
  bool done(long id);
  bool sync();
  // Why the last write, sync or removal of the journal failed.
  const std::string& last_error() const { return error_; }
  // Deliveries begun and not yet done.
  std::size_t open_count() const { return open_.size(); }
  // Empties the journal once no delivery is open (it stays for the next run otherwise).
  bool clear_if_idle();
  // At the end of a run: removes the journal when no delivery is open, and stops noting; false
  // when it could not be emptied or removed.
  bool remove_if_idle();

 private:
  bool put(const std::string& record);
  platform::record_file file_;
  bool headed_ = false;  // the file holds the header line
  std::string error_;
  std::string path_;
  long next_ = 0;
  std::vector<long> open_;
  bool unsynced_ = false;
};

}  // namespace frl
