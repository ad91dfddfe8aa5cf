// The bounds on what one upload may cost: the bytes unpacked over all its levels and the number
// of archives unpacked. An upload from an anonymous caller may be a small archive that expands
// to fill the work drive, or nests archives so that each level multiplies the runs of the next;
// either fails the upload, which goes to the bad files with its line like any other failure.
#include <cinttypes>
#include <string>

#include "platform/file_system.h"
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

void processor::begin_upload_budget() {
  unpacked_bytes_ = 0;
  archives_unpacked_ = 0;
  unpack_limit_ = UINT64_MAX;
  if (ext.unpack_factor != 0 || ext.unpack_extra != 0)
    unpack_limit_ = saturating_add(saturating_mul(ext.unpack_factor, fil_k),
                                   saturating_mul(ext.unpack_extra, mib));
  // What the drive has free now is all the upload may fill, whatever the factors allow.
  if (auto free = svc_.free_space.query(field_text(config.work_dir)))
    unpack_limit_ = std::min(unpack_limit_, free->bytes());
}

bool processor::count_unpack() {
  ++archives_unpacked_;
  if (ext.archive_limit == 0 || archives_unpacked_ <= ext.archive_limit) return true;
  readback = 1;
  misc2.format("** Ferrolith says - %s - %" PRIu32 " archives to unpack, over the limit of %" PRIu32
               " **\n",
               old_name[0].c_str(), archives_unpacked_, ext.archive_limit);
  log_text(misc2);
  return false;
}

void processor::check_unpacked_bytes() {
  unpacked_bytes_ = saturating_add(unpacked_bytes_, platform::regular_bytes(work_path[level]));
  if (unpacked_bytes_ <= unpack_limit_) return;
  readback = 1;
  misc2.format("** Ferrolith says - %s - unpacked %" PRIu64 " bytes, over the limit of %" PRIu64
               " **\n",
               old_name[0].c_str(), unpacked_bytes_, unpack_limit_);
  log_text(misc2);
}

std::uint64_t processor::unpack_budget_left() const {
  return unpacked_bytes_ >= unpack_limit_ ? 0 : unpack_limit_ - unpacked_bytes_;
}

}  // namespace frl
