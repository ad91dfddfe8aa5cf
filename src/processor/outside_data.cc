// Bytes outside an archive (archive_extent.h). An archiver unpacks only what the archive's
// headers name, so only that is scanned: bytes outside them would be delivered unscanned with an
// upload delivered as it came (a ZIP appended to an ARJ opens with any ZIP reader), and dropped
// from the upload by a repack. An upload, or a nested archive, with such bytes fails before any
// archiver runs for it, and goes to the bad files whole.
//
// An upload whose bytes cannot all be accounted for so (a format not walked here, the program in
// front of a self-extracting archive) and that is delivered as it came is scanned as one file as
// well, before it is unpacked: what is delivered is then what the scanner saw. A nested archive
// needs no such scan: the scan of the level it lies in has seen it as one file.
#include <string>

#include "platform/file.h"
#include "processor/archive_extent.h"
#include "processor/archive_signature.h"
#include "processor/processor.h"

namespace frl {

namespace {

const char* const says = "** Ferrolith says - ";

class file_bytes : public byte_source {
 public:
  explicit file_bytes(const std::string& path) {
    if (f_.open(path, "r")) size_ = f_.size();
  }
  bool ok() const { return size_ >= 0; }
  std::uint64_t size() const override { return size_ < 0 ? 0 : static_cast<std::uint64_t>(size_); }
  std::size_t read_at(std::uint64_t at, void* into, std::size_t n) override {
    return f_.seek(static_cast<std::int64_t>(at)) ? f_.read(into, n) : 0;
  }

 private:
  platform::binary_file f_;
  std::int64_t size_ = -1;
};

}  // namespace

archive_extent processor::extent_of_archive(const std::string& path, int type) const {
  if (type < 0 || type >= archive_types) return {};
  const std::string_view format = format_of_extension(field_text(config.id[type]));
  if (format.empty()) return {};
  // Unreadable, it is left to the archiver, whose failure names the cause.
  file_bytes f(path);
  return f.ok() ? extent_of(format, f) : archive_extent{};
}

bool processor::refuse_outside_data() {
  if (readback != 0 || work_type < 0 || work_type >= archive_types) return false;
  const archive_extent e = extent_of_archive(upload_path(), work_type);
  const std::string id = field_text(config.id[work_type]);
  if (e.what == archive_extent::verdict::outside) {
    readback = 1;
    log_text(says + old_name[0].str() + " - Data outside its " + id + " archive **\n");
    note_cause("the upload " + old_name[0].str() + " holds " + outside_words(e, id) +
               ": no archiver unpacks them, so they would be delivered unscanned, or lost by "
               "a repack");
    return false;
  }
  if (e.what == archive_extent::verdict::unchecked && convert_file == no_type &&
      config.scan_mode == 1) {
    scan_as_file_ = true;
    scan();
    scan_as_file_ = false;
    // No find, and yet failed: it could not be copied for the scan (logged), and stays.
    return readback != 0 && !scan_found_;
  }
  return false;
}

void processor::refuse_outside_member() {
  if (readback != 0 || found != 1 || level + 1 >= levels) return;
  const std::string name = old_name[level + 1].str();
  const archive_extent e = extent_of_archive(work_path[level].str() + "\\" + name, work_type);
  if (e.what != archive_extent::verdict::outside) return;
  const std::string id = field_text(config.id[work_type]);
  readback = 1;
  log_text(says + old_name[0].str() + " - " + name + " Data outside its " + id + " archive **\n");
  note_cause(name + " holds " + outside_words(e, id) +
             ": no archiver unpacks them, so they would be delivered unscanned, or lost by a "
             "repack");
}

}  // namespace frl
