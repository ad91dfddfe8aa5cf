// The bounds on what one upload may cost: the bytes unpacked over all its levels and the number
// of archives unpacked. An upload from an anonymous caller may be a small archive that expands
// to fill the work drive, or nests archives so that each level multiplies the runs of the next;
// either fails the upload, which goes to the bad files with its line like any other failure.
#include <cinttypes>
#include <string>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The level directories' own file system in host form: the work directory may be a mount of its
// own below the directory its drive letter stands for.
std::string processor::level_file_system() const {
  platform::host_path hp = platform::resolve_directory(work_path[0]);
  return hp.ok() ? hp.path : field_text(config.work_dir);
}

void processor::begin_upload_budget() {
  unpacked_bytes_ = 0;
  archives_unpacked_ = 0;
  unpack_limit_ = UINT64_MAX;
  unpack_reserve_ = 0;
  if (ext.unpack_factor != 0 || ext.unpack_extra != 0)
    unpack_limit_ = saturating_add(saturating_mul(ext.unpack_factor, fil_k),
                                   saturating_mul(ext.unpack_extra, mib));
  // What the drive has free now, less a reserve, is all the upload may fill, whatever the
  // factors allow: the drive never fills up, and the lists and the log still have room.
  if (auto free = svc_.free_space.query(level_file_system())) {
    unpack_reserve_ = std::min(free->bytes() / 4, 16 * mib);
    unpack_limit_ = std::min(unpack_limit_, free->bytes() - unpack_reserve_);
  }
  // A worker beside others may fill only the room the pass granted it.
  unpack_limit_ = std::min(unpack_limit_, budget_grant_);
}

std::uint64_t processor::factor_limit() const {
  if (ext.unpack_factor == 0 && ext.unpack_extra == 0) return UINT64_MAX;
  return saturating_add(saturating_mul(ext.unpack_factor, fil_k),
                        saturating_mul(ext.unpack_extra, mib));
}

std::uint64_t processor::room_to_grant() const {
  auto free = svc_.free_space.query(level_file_system());
  if (!free) return 0;
  return free->bytes() - std::min(free->bytes() / 4, 16 * mib);
}

bool processor::count_unpack() {
  ++archives_unpacked_;
  if (ext.archive_limit == 0 || archives_unpacked_ <= ext.archive_limit) return true;
  readback = 1;
  misc2.format("** Ferrolith says - %s - %" PRIu32 " archives to unpack, over the limit of %" PRIu32
               " **\n",
               old_name[0].c_str(), archives_unpacked_, ext.archive_limit);
  log_text(misc2);
  note_cause("it holds more nested archives than the archive_limit setting allows (" +
             std::to_string(ext.archive_limit) + ")");
  return false;
}

void processor::check_unpacked_bytes() {
  unpacked_bytes_ = saturating_add(unpacked_bytes_, platform::regular_bytes(work_path[level]));
  // The runner stops an unpack whose files would pass the budget, and the kernel stops a file
  // that grows past it: either way the program failed because the upload is over its limit.
  const bool stopped = last_run_.end == platform::run_end::stopped;
  if (unpacked_bytes_ <= unpack_limit_ && !stopped) return;
  if (readback == 0) readback = 1;
  if (unpacked_bytes_ > unpack_limit_)
    misc2.format("** Ferrolith says - %s - unpacked %" PRIu64 " bytes, over the limit of %" PRIu64
                 " **\n",
                 old_name[0].c_str(), unpacked_bytes_, unpack_limit_);
  else
    misc2.format("** Ferrolith says - %s - unpacking stopped at the limit of %" PRIu64
                 " bytes, or the work drive was filling **\n",
                 old_name[0].c_str(), unpack_limit_);
  log_text(misc2);
  note_cause("it unpacks to more than its limit of " + std::to_string(unpack_limit_) +
             " bytes (the unpack_factor and unpack_extra settings, and the room on the work "
             "drive " +
             level_file_system() + ")");
}

void processor::hold_unpack_to_budget(platform::run_options& o) {
  // The kernel stops any one file at what the upload may still unpack (a single member that
  // expands without end). The watch stops the program once its files together pass it: what the
  // work drive loses costs one status call a poll, and only when it has lost more than the
  // budget (others may write there too) are the level's own files counted. Whoever fills it, a
  // drive down to half its reserve stops the unpack.
  const std::uint64_t left = unpack_budget_left();
  if (o.limits.file_bytes == 0 || left < o.limits.file_bytes) o.limits.file_bytes = left + 1;
  auto free_now = [this, where = level_file_system()]() -> std::uint64_t {
    auto reply = svc_.free_space.query(where);
    return reply ? reply->bytes() : 0;
  };
  const std::uint64_t at_start = free_now();
  o.keep_going = [free_now, at_start, left, floor = unpack_reserve_ / 2,
                  dir = work_path[level].str()] {
    const std::uint64_t now = free_now();
    if (now < floor) return false;
    return now + left >= at_start || platform::regular_bytes(dir) <= left;
  };
}

std::uint64_t processor::unpack_budget_left() const {
  return unpacked_bytes_ >= unpack_limit_ ? 0 : unpack_limit_ - unpacked_bytes_;
}

}  // namespace frl
