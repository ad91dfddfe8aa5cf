// Archive date stamping: the program date of an unpacked upload, and the stamp of the finished
// archive (the marker time of day and the date the date mode chooses).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "processor/processor.h"
#include "shared/dos_time.h"

namespace frl {

namespace {

// Files whose date tells when the program in an archive was made.
bool is_program_file(std::string_view name) {
  for (std::string_view ext : {".EXE", ".COM", ".OVL", ".OVR", ".DAT"})
    if (name.find(ext) != std::string_view::npos) return true;
  return false;
}

}  // namespace

void processor::date_finder() {
  // Row 0: the newest program-file date; row 1: the fallback date of another file.
  std::array<std::array<unsigned, 3>, 2> time_type{};
  int time_found = 0;  // 0 nothing usable, 1 only a fallback, 2 a program-file date

  std::string dir = work_path[level].str();
  done = ffblk.find_first(dir + "\\*.*") ? 0 : 1;
  while (done == 0) {
    // The stamp as the search read it.
    ftime = ffblk.ff_stamp();
    dos_ftime t = dos_ftime::unpack(ftime);
    bool usable = t.ft_year != 0 && t.ft_month != 0 && t.ft_day != 0;
    if (usable && is_program_file(ffblk.ff_name())) {
      const auto& ref = time_type[time_found == 1 ? 1 : 0];
      // Only year and month are compared: within one month the file met later wins.
      if (ref[0] < t.ft_year || (ref[0] == t.ft_year && ref[1] <= t.ft_month)) {
        time_type[0] = {t.ft_year, t.ft_month, t.ft_day};
        time_found = 2;
      }
    } else if (usable && time_found != 2) {
      time_type[1] = {t.ft_year, t.ft_month, t.ft_day};
      time_found = 1;
    }
    done = ffblk.find_next() ? 0 : 1;
  }

  const auto& row = time_type[time_found == 1 ? 1 : 0];
  year = static_cast<std::uint16_t>(row[0]);
  month = static_cast<std::uint16_t>(row[1]);
  day = static_cast<std::uint16_t>(row[2]);
}

void processor::date_it() {
  std::string path = field_text(config.move_mode == 0 ? config.source_dir : config.destin_dir);
  path += '\\';
  // Converted or renamed by its content, it stands under its new name.
  if (convert_file != no_type || found == 1)
    path += new_name[level].view();
  else if (config.move_mode == 0)
    path += upload_file_name();  // kept in place, under its own spelling
  else
    path += old_name[level].view();

  if (config.date_mode == 2) {
    day = o_day;
    month = o_month;
    year = o_year;
  }

  std::optional<std::uint32_t> stamp = platform::read_stamp(path);
  if (!stamp) return;  // the archive keeps whatever stamp it has
  ftime = *stamp;
  dos_ftime t = dos_ftime::unpack(ftime);

  // The marker time of day, in every date mode: it tells a later run the archive is done.
  t.ft_tsec = config.skip_sec & 0x1f;
  t.ft_min = config.skip_min & 0x3f;
  t.ft_hour = config.skip_hour & 0x1f;

  // Month 0 or day 0 is no valid DOS date (date mode 1 with no usable date in the archive): the
  // archive then keeps its own date.
  if (config.date_mode != 0 && month != 0 && day != 0) {
    t.ft_year = year & 0x7f;
    t.ft_month = month & 0x0f;
    t.ft_day = day & 0x1f;
  }

  ftime = t.pack();
  platform::write_stamp(path, ftime);
}

}  // namespace frl
