#include "processor/pass_window.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/file_system.h"
#include "platform/signals.h"

namespace frl {

namespace {

// Files taken up ahead of the first one not yet complete, at most: files needing no worker wait
// behind a worker's in order, each with its values.
constexpr std::size_t window_cap = 256;

}  // namespace

pass_window::pass_window(processor& p) : p_(p) {
  own_work_ = p_.work_path;
  own_hold_ = p_.hold_path;
  const int n = p_.workers_ > 1 ? p_.make_worker_directories() : 1;
  if (n <= 1) {
    if (p_.workers_ > 1) p_.remove_worker_directories();
    slots_.resize(1);
    return;
  }
  slots_.resize(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s) {
    slot& sl = slots_[static_cast<std::size_t>(s)];
    sl.dir = p_.worker_directory(s + 1);
    processor::level_paths(sl.dir, sl.work, sl.hold);
  }
}

pass_window::~pass_window() {
  // Asked to end at once, the workers end their programs; then their levels are emptied.
  for (item& it : items_)
    if (it.worker) it.worker->ask_to_end();
  for (item& it : items_) it.worker.reset();
  // No worker's levels outlive the pass.
  if (parallel()) p_.remove_worker_directories();
  p_.held_ = nullptr;
  use_slot(-1);
}

void pass_window::take_up() {
  if (!parallel()) return;
  taking_.clear();
  p_.held_ = &taking_;
}

void pass_window::use_slot(int s) {
  const bool own = s < 0 || slots_[static_cast<std::size_t>(s)].dir.empty();
  p_.work_path = own ? own_work_ : slots_[static_cast<std::size_t>(s)].work;
  p_.hold_path = own ? own_hold_ : slots_[static_cast<std::size_t>(s)].hold;
}

int pass_window::free_slot() {
  for (;;) {
    for (std::size_t s = 0; s < slots_.size(); ++s)
      if (!slots_[s].busy) return static_cast<int>(s);
    complete_front();
  }
}

std::string pass_window::work_front(item& it) {
  // In the worker: a processor of its own over the slot's levels, saying nothing but to the
  // pass.
  slot& sl = slots_[static_cast<std::size_t>(it.slot)];
  use_slot(it.slot);
  p_.worker_dir_ = sl.dir;
  p_.place_ = &sl.place;
  p_.budget_grant_ = it.grant;
  std::vector<processor::held_piece> said;
  p_.held_ = &said;
  processor::worker_result r;
  try {
    p_.handler_front();
  } catch (const run_exit& e) {
    r.status = e.status;
  }
  r.stopped = p_.stopped_;
  r.held = std::move(said);
  r.state = p_.save_file_state();
  return processor::encode_worker_result(r);
}

void pass_window::add(std::function<void()> complete, bool to_handler, int status) {
  if (!parallel()) {
    // Worked and completed at once, as the pass has always done.
    if (to_handler && status == 0) p_.handler_front();
    complete();
    return;
  }
  p_.held_ = nullptr;
  item it;
  it.held = std::move(taking_);
  taking_.clear();
  it.complete = std::move(complete);
  it.to_handler = to_handler && status == 0;
  it.status = status;
  it.old_name = p_.old_name[0].str();
  it.new_name = p_.new_name[0].str();
  it.size = p_.fil_k;
  it.state = p_.save_file_state();
  if (it.to_handler) {
    // The state is this file's again once a slot is free: completing others changed it.
    const int s = free_slot();
    it.grant = grant_room(it.state);
    p_.restore_file_state(it.state);
    it.slot = s;
    slots_[static_cast<std::size_t>(s)].busy = true;
    p_.make_place(slots_[static_cast<std::size_t>(s)].place);
    it.worker = platform::worker_process::start([this, &it] { return work_front(it); });
  }
  items_.push_back(std::move(it));
  complete_ready();
  while (items_.size() > window_cap) complete_front();
}

std::uint64_t pass_window::grant_room(const std::string& state) {
  // The work drive is shared: an upload may fill what its factors allow only where that room
  // is not granted to the uploads in flight. Where it is, the upload waits for them; alone, it
  // may fill what it would fill worked by the pass.
  for (;;) {
    p_.restore_file_state(state);
    const std::uint64_t want = p_.factor_limit();
    const std::uint64_t room = p_.room_to_grant();
    std::uint64_t granted = 0;
    bool others = false;
    for (const item& it : items_)
      if (it.worker) {
        granted += std::min(it.grant, room);
        others = true;
      }
    if (!others) return std::min(want, room);
    if (granted <= room && want <= room - granted) return want;
    complete_front();
  }
}

bool pass_window::room_for(std::uint64_t size, std::uint64_t dest_free,
                           std::uint64_t work_free) const {
  const std::uint64_t placing = bytes_in_flight();
  if (placing == 0) return true;
  // As the examination counts it: the destination keeps a margin beyond the file, and the work
  // drive holds three times what is unpacked there.
  constexpr std::uint64_t dest_margin = 50000;
  const std::uint64_t all = size + placing;
  return all + dest_margin < dest_free && 3 * all < work_free;
}

bool pass_window::front_ready() {
  if (items_.empty()) return false;
  item& it = items_.front();
  return !it.worker || it.worker->poll();
}

void pass_window::complete_ready() {
  while (front_ready()) complete_front();
}

void pass_window::complete_all() {
  while (!items_.empty()) complete_front();
}

bool pass_window::names(std::string_view upper_name) const {
  auto blind = [&](const std::string& n) {
    return n.size() == upper_name.size() &&
           std::equal(n.begin(), n.end(), upper_name.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == b;
           });
  };
  return std::any_of(items_.begin(), items_.end(),
                     [&](const item& it) { return blind(it.old_name) || blind(it.new_name); });
}

std::uint64_t pass_window::bytes_in_flight() const {
  std::uint64_t n = 0;
  for (const item& it : items_)
    if (it.to_handler) n += it.size;
  return n;
}

void pass_window::complete_front() {
  item it = std::move(items_.front());
  items_.pop_front();
  // Its slot is free again however this ends; the levels are the pass's own again.
  struct slot_back {
    pass_window& w;
    int s;
    ~slot_back() {
      if (s >= 0) w.slots_[static_cast<std::size_t>(s)].busy = false;
      w.use_slot(-1);
    }
  } back{*this, it.slot};

  // What its taking up said comes first: while its worker is waited for, the console shows
  // this file as the one being worked.
  p_.write_held(it.held);
  std::optional<processor::worker_result> done;
  if (it.worker) {
    std::optional<std::string> bytes =
        it.worker->wait([this] { return platform::stop_signal() == 0 || p_.stopped_; });
    if (!bytes && platform::stop_signal() != 0 && !p_.stopped_) {
      // A stop request while the file is worked: the run stops here, as between files.
      it.worker.reset();
      p_.check_stop();
    }
    if (bytes) done = processor::decode_worker_result(*bytes);
  }
  if (done && p_.restore_file_state(done->state)) {
    p_.write_held(done->held);
    if (done->status != 0) {
      if (done->stopped) p_.stopped_ = true;
      throw run_exit{done->status};
    }
    use_slot(it.slot);
  } else {
    p_.restore_file_state(it.state);
    if (it.status != 0) throw run_exit{it.status};
    if (it.worker) {
      // The worker ended without a whole answer (killed by someone else): the pass works the
      // file itself, in the worker's emptied levels.
      p_.log_text("** Ferrolith says - " + it.old_name + " - Worker ended with status " +
                  std::to_string(it.worker->end_status()) + ", worked again **\n");
      use_slot(it.slot);
      for (int l = 0; l < levels; ++l) {
        platform::empty_directory(p_.work_path[l]);
        platform::empty_directory(p_.hold_path[l]);
      }
      p_.handler_front();
    }
  }
  it.worker.reset();
  it.complete();
  p_.progress_file_over();
}

}  // namespace frl
