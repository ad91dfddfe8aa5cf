// The files of a pass in flight. The pass takes each file up in list order (reads its line,
// examines it); an upload for the archive handler is then worked by a worker, a forked copy of
// the processor over level directories of its own, up to its delivery. The pass completes the
// files strictly in list order: it writes what each file's work said, takes its values back and
// delivers it, writes its lines and counts it, exactly as when it works the files itself.
//
// With one worker nothing is held and nothing forked: each file is worked and completed as soon
// as it is taken up, by the same routines.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/worker_process.h"
#include "processor/processor.h"

namespace frl {

class pass_window {
 public:
  explicit pass_window(processor& p);
  // Ends the workers still in flight (and the programs they run) and empties their levels.
  ~pass_window();
  pass_window(const pass_window&) = delete;
  pass_window& operator=(const pass_window&) = delete;

  bool parallel() const { return slots_.size() > 1; }

  // A file is taken up: what the processor says from here on is held for it (side by side).
  void take_up();
  // The file taken up is ready: `complete` finishes it once every file before it is complete.
  // to_handler: its upload goes to the archive handler, whose front half runs first (in a
  // worker, side by side). status: a run exit its taking up ended in (replayed in its turn).
  void add(std::function<void()> complete, bool to_handler, int status = 0);
  // Completes the files at the front whose work is over.
  void complete_ready();
  // Completes every file in flight.
  void complete_all();
  // An upload in flight has this name, or its result will (upper case): a file of that name
  // must wait for it.
  bool names(std::string_view upper_name) const;
  // Bytes the uploads in flight will still place (their sizes).
  std::uint64_t bytes_in_flight() const;
  // The room an upload of `size` was found to have (the free bytes the examination measured) is
  // still there once the uploads in flight are placed.
  bool room_for(std::uint64_t size, std::uint64_t dest_free, std::uint64_t work_free) const;
  bool empty() const { return items_.empty(); }

 private:
  struct item {
    std::vector<processor::held_piece> held;  // what its taking up said
    std::string state;                        // its values once taken up
    std::function<void()> complete;
    bool to_handler = false;
    int status = 0;
    int slot = -1;  // its worker's level directories; -1: none
    std::optional<platform::worker_process> worker;
    std::string old_name, new_name;
    std::uint64_t size = 0;
    std::uint64_t grant = 0;  // the work drive's room its worker may fill
  };
  struct slot {
    std::string dir;  // the worker's directory under the work directory
    std::array<path_text, levels> work, hold;
    bool busy = false;
    // Its programs' cgroup and network namespace, made here once and used by each worker forked
    // for the slot: none is made per upload, nor per program.
    processor::program_place place;
  };
  void complete_front();
  // The room of the work drive granted to the upload whose values `state` holds.
  std::uint64_t grant_room(const std::string& state);
  bool front_ready();
  int free_slot();
  void use_slot(int s);  // the processor's level directories are the slot's (-1: its own)
  std::string work_front(item& it);

  processor& p_;
  std::vector<slot> slots_;
  std::array<path_text, levels> own_work_, own_hold_;
  std::deque<item> items_;
  std::vector<processor::held_piece> taking_;  // what the file being taken up says
};

}  // namespace frl
