#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "processor/finishing_test_support.h"
#include "shared/config_rec.h"

namespace frl {
namespace {

using testing::finishing_rig;
using testing::read_file;
using testing::write_file;

// One 51-byte FILES.DIL record; filler shows that bytes after a NUL are kept as they are.
std::string rec(const std::string& name, const std::string& uploader, int point,
                char filler = '\0') {
  std::string r(51, filler);
  r.replace(0, name.size(), name);
  r[name.size()] = '\0';
  r.replace(9, uploader.size(), uploader);
  r[9 + uploader.size()] = '\0';
  r[49] = static_cast<char>(point & 0xff);
  r[50] = static_cast<char>((point >> 8) & 0xff);
  return r;
}

std::string blanked(std::string r) {
  r[0] = '\0';
  return r;
}

// A file area with a source and a destination directory, an upload that has been processed,
// moved and listed.
struct index_rig : finishing_rig {
  index_rig() {
    set_defaults(p.config);
    p.config.move_mode = 1;
    set_field_text(p.config.source_dir, "D:\\NEW");
    set_field_text(p.config.destin_dir, "D:\\FILES");
    std::filesystem::create_directories(dir / "NEW");
    std::filesystem::create_directories(dir / "FILES");
    p.convert_file = no_type;
    p.old_name[0].assign("PROG.ZIP");
    p.fil_k = 1234;
    p.readback = 0;
    p.copyback = 0;
    open_log();
  }
  std::string source() { return read_file(dir / "NEW" / "FILES.DIL"); }
  std::string destin() { return read_file(dir / "FILES" / "FILES.DIL"); }
};

const std::string other = rec("OTHER", "Ann Smith", 5, 'z');
const std::string prog = rec("PROG", "Bob Jones", 3, 'q');
const std::string prog_lower = rec("prog", "Carol Lee", 7);
const std::string prog_new = rec("PROG", "", 1);

TEST(conndoor, moves_the_first_record_of_the_upload_and_blanks_it_at_its_source) {
  struct {
    const char* what;
    std::string source;
    std::string destin;
    std::string source_after;
    std::string destin_after;
  } cases[] = {
      {"record moved with its point", other + prog, other, other + blanked(prog), other + prog},
      {"lower-case name matches", prog_lower + other, "", blanked(prog_lower) + other, prog_lower},
      {"two records of one name: only the first moves", prog + other + prog_lower, "",
       blanked(prog) + other + prog_lower, prog},
      {"blanked records never match", blanked(prog) + prog_lower, "",
       blanked(prog) + blanked(prog_lower), prog_lower},
      {"no record: a new one in the destination only", other, "", other, prog_new},
      {"an empty source index", "", other, "", other + prog_new},
      {"a trailing fragment is the end of the index", other + prog.substr(0, 30), "",
       other + prog.substr(0, 30), prog_new},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    index_rig rig;
    write_file(rig.dir / "NEW" / "FILES.DIL", c.source);
    if (!c.destin.empty()) write_file(rig.dir / "FILES" / "FILES.DIL", c.destin);
    rig.p.conndoor();
    // The source record is blanked once the batch of deliveries is on the disk.
    EXPECT_EQ(rig.source(), c.source);
    rig.p.commit_deliveries();
    EXPECT_EQ(rig.source(), c.source_after);
    EXPECT_EQ(rig.destin(), c.destin_after);
    EXPECT_EQ(rig.log_lines(), "");
  }
}

TEST(conndoor, a_partial_last_record_is_kept_and_the_next_one_starts_on_a_record_boundary) {
  // A writer that crashed mid-record left 30 bytes; the record after them must not run on into
  // them, or compaction would take both for one record and lose the new one.
  const std::string fragment = prog_lower.substr(0, 30);
  const std::string filled = fragment + std::string(21, '\0');
  struct {
    const char* what;
    std::string source;
    std::string destin;
    std::string destin_after;
  } cases[] = {
      {"a new record", other, other + fragment, other + filled + prog_new},
      {"a moved record", prog, fragment, filled + prog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    index_rig rig;
    write_file(rig.dir / "NEW" / "FILES.DIL", c.source);
    write_file(rig.dir / "FILES" / "FILES.DIL", c.destin);
    rig.p.conndoor();
    EXPECT_EQ(rig.destin(), c.destin_after);
    EXPECT_EQ(rig.log_lines(),
              "** Ferrolith says - D:\\FILES\\FILES.DIL ended in a partial record of 30 bytes, "
              "kept; the record of PROG.ZIP follows it on a record boundary **\r\n");
  }
  // In list mode the index is source and destination: the filled fragment is a record the next
  // upload's lookup sees.
  index_rig rig;
  rig.p.config.move_mode = 0;
  set_field_text(rig.p.config.destin_dir, "D:\\NEW");
  write_file(rig.dir / "NEW" / "FILES.DIL", other + prog.substr(0, 20));
  rig.p.old_name[0].assign("NEW.ZIP");
  rig.p.conndoor();
  rig.p.old_name[0].assign("PROG.ZIP");
  rig.p.conndoor();
  EXPECT_EQ(rig.source(), other + prog.substr(0, 20) + std::string(31, '\0') + rec("NEW", "", 1));
}

TEST(conndoor, a_new_record_for_prog_zip_has_these_bytes) {
  index_rig rig;
  rig.p.old_name[0].assign("prog.zip");
  rig.p.convert_file = 0;  // converted to another type: the base name is the same
  write_file(rig.dir / "NEW" / "FILES.DIL", other);
  rig.p.conndoor();
  std::string r = rig.destin();
  ASSERT_EQ(r.size(), 51u);
  EXPECT_EQ(r.substr(0, 5), std::string("PROG\0", 5));
  EXPECT_EQ(r[9], '\0');
  EXPECT_EQ(r.substr(49), std::string("\x01\x00", 2));
  EXPECT_EQ(r, prog_new);
}

TEST(conndoor, changes_nothing_when_the_file_does_not_move) {
  struct {
    const char* what;
    int move_mode, readback, copyback;
    std::uint64_t fil_k;
  } cases[] = {
      {"move mode 0 with a matching record", 0, 0, 0, 1234},
      {"a failed upload", 1, 3, 0, 1234},
      {"a failed copy", 1, 0, 1, 1234},
      {"an empty or missing upload", 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    index_rig rig;
    rig.p.config.move_mode = static_cast<int16_t>(c.move_mode);
    rig.p.readback = c.readback;
    rig.p.copyback = c.copyback;
    rig.p.fil_k = c.fil_k;
    write_file(rig.dir / "NEW" / "FILES.DIL", other + prog);
    write_file(rig.dir / "FILES" / "FILES.DIL", other);
    rig.p.conndoor();
    EXPECT_EQ(rig.source(), other + prog);
    EXPECT_EQ(rig.destin(), other);
    EXPECT_EQ(rig.log_lines(), "");
  }
}

TEST(conndoor, in_list_mode_one_index_is_source_and_destination) {
  index_rig rig;
  rig.p.config.move_mode = 0;
  set_field_text(rig.p.config.destin_dir, "D:\\NEW");
  write_file(rig.dir / "NEW" / "FILES.DIL", other);
  rig.p.conndoor();  // no record yet: one is added
  EXPECT_EQ(rig.source(), other + prog_new);
  rig.p.conndoor();  // a second upload of that name finds it
  EXPECT_EQ(rig.source(), other + prog_new);
}

// The index keeps a hash of each name, not the name: two names of one hash are told apart by
// their records. GLBVS and YACXA hash alike.
TEST(conndoor, names_that_hash_alike_are_told_apart) {
  index_rig rig;
  auto move = [&](const char* upload) {
    rig.p.old_name[0].assign(upload);
    rig.p.conndoor();
    rig.p.commit_deliveries();
  };
  const std::string glbvs = rec("glbvs", "Ann", 4), yacxa = rec("YACXA", "Bob", 6);
  write_file(rig.dir / "NEW" / "FILES.DIL", glbvs + yacxa);
  move("YACXA.ZIP");
  EXPECT_EQ(rig.source(), glbvs + blanked(yacxa));
  move("GLBVS.ZIP");
  move("YACXA.ARJ");  // both records are gone: a new one
  EXPECT_EQ(rig.source(), blanked(glbvs) + blanked(yacxa));
  EXPECT_EQ(rig.destin(), yacxa + glbvs + rec("YACXA", "", 1));
}

// In list mode every new upload's record joins the index the lookups use; past a thousand of
// them they are merged into the sorted part, and both parts are searched alike.
TEST(conndoor, in_list_mode_many_new_records_are_all_found_again) {
  index_rig rig;
  rig.p.config.move_mode = 0;
  set_field_text(rig.p.config.destin_dir, "D:\\NEW");
  write_file(rig.dir / "NEW" / "FILES.DIL", other);
  auto record = [&](int i) {
    std::string name = "N" + std::to_string(10000 + i);
    rig.p.old_name[0].assign(name + ".ZIP");
    rig.p.conndoor();
    return rec(name, "", 1);
  };
  std::string expected = other;
  for (int i = 0; i < 1100; ++i) expected += record(i);
  ASSERT_EQ(rig.source(), expected);
  for (int i : {0, 5, 1023, 1024, 1099}) record(i);  // found: nothing is added
  EXPECT_EQ(rig.source(), expected);
  rig.p.old_name[0].assign("OTHER.ZIP");
  rig.p.conndoor();
  EXPECT_EQ(rig.source(), expected);
  EXPECT_EQ(rig.log_lines(), "");
}

TEST(conndoor, processing_in_place_records_a_new_upload_in_the_source_index) {
  index_rig rig;
  rig.p.config.move_mode = 0;
  set_field_text(rig.p.config.destin_dir, "");  // in place: no destination directory
  write_file(rig.dir / "NEW" / "FILES.DIL", other);
  rig.p.conndoor();
  EXPECT_EQ(rig.source(), other + prog_new);

  // A destination directory left in the configuration plays no part: the upload stayed.
  set_field_text(rig.p.config.destin_dir, "D:\\FILES");
  write_file(rig.dir / "NEW" / "FILES.DIL", other);
  write_file(rig.dir / "FILES" / "FILES.DIL", "");
  rig.p.conndoor();
  EXPECT_EQ(rig.source(), other + prog_new);
  EXPECT_EQ(rig.destin(), "");
}

// One processor moving several uploads in a row: every call must see the index as it stands,
// whoever changed it since the last call.
TEST(conndoor, sees_the_index_as_it_stands_at_each_call) {
  index_rig rig;
  auto move = [&](const char* upload) {
    rig.p.old_name[0].assign(upload);
    rig.p.conndoor();
    rig.p.commit_deliveries();
  };
  const std::string ann = rec("ANN", "Ann", 9);
  const std::string zed = rec("ZED", "Zed", 2);
  auto src = rig.dir / "NEW" / "FILES.DIL";
  write_file(src, prog + other + prog_lower);

  move("PROG.ZIP");
  EXPECT_EQ(rig.source(), blanked(prog) + other + prog_lower);
  move("PROG.ARJ");  // the second record of the name is now the first live one
  EXPECT_EQ(rig.source(), blanked(prog) + other + blanked(prog_lower));
  EXPECT_EQ(rig.destin(), prog + prog_lower);

  // Changed in place by someone else: the record of OTHER is gone, ANN stands in its slot.
  write_file(src, blanked(prog) + ann + blanked(prog_lower));
  move("OTHER.ZIP");
  move("ANN.ZIP");
  EXPECT_EQ(rig.source(), blanked(prog) + blanked(ann) + blanked(prog_lower));
  EXPECT_EQ(rig.destin(), prog + prog_lower + rec("OTHER", "", 1) + ann);

  // A record added at the end, then the whole file replaced by another one.
  std::filesystem::resize_file(src, 51 * 3);
  write_file(rig.dir / "NEW" / "ADDED", read_file(src) + zed);
  std::filesystem::rename(rig.dir / "NEW" / "ADDED", src);
  move("ZED.ZIP");
  EXPECT_EQ(rig.source(), blanked(prog) + blanked(ann) + blanked(prog_lower) + blanked(zed));
  write_file(rig.dir / "NEW" / "OTHER", other);
  std::filesystem::rename(rig.dir / "NEW" / "OTHER", src);
  move("OTHER.LZH");
  EXPECT_EQ(rig.source(), blanked(other));
  EXPECT_EQ(rig.destin(), prog + prog_lower + rec("OTHER", "", 1) + ann + zed + other);
  EXPECT_EQ(rig.log_lines(), "");
}

TEST(conndoor, skips_the_record_and_logs_when_an_index_cannot_be_opened) {
  {
    index_rig rig;  // the source index went away during the run
    rig.p.conndoor();
    EXPECT_FALSE(testing::exists(rig.dir / "FILES" / "FILES.DIL"));
    EXPECT_EQ(rig.log_lines(),
              "** Ferrolith says - PROG.ZIP - FILES.DIL not updated, cannot open "
              "D:\\NEW\\FILES.DIL **\r\n    Cause: D:\\NEW\\FILES.DIL (" +
                  (rig.dir / "NEW" / "FILES.DIL").string() + "): No such file or directory\r\n");
  }
  {
    index_rig rig;  // the destination cannot be written
    write_file(rig.dir / "NEW" / "FILES.DIL", other + prog);
    std::filesystem::create_directories(rig.dir / "FILES" / "FILES.DIL");
    rig.p.conndoor();
    EXPECT_EQ(rig.source(), other + prog);
    EXPECT_EQ(rig.log_lines(),
              "** Ferrolith says - PROG.ZIP - FILES.DIL not updated, cannot open "
              "D:\\FILES\\FILES.DIL **\r\n    Cause: D:\\FILES\\FILES.DIL (" +
                  (rig.dir / "FILES" / "FILES.DIL").string() + "): Is a directory\r\n");
  }
}

TEST(conndoor, a_name_too_long_for_a_record_is_not_recorded) {
  index_rig rig;
  rig.p.old_name[0].assign("LONGNAME9.ZIP");
  write_file(rig.dir / "NEW" / "FILES.DIL", rec("LONGNAME", "Dan", 2));
  rig.p.conndoor();
  EXPECT_EQ(rig.source(), rec("LONGNAME", "Dan", 2));
  EXPECT_EQ(rig.destin(), "");
  EXPECT_EQ(rig.log_lines(),
            "** Ferrolith says - LONGNAME9.ZIP - FILES.DIL not updated, name does not fit a "
            "FILES.DIL record **\r\n");
}

struct compact_rig : finishing_rig {
  compact_rig() {
    set_defaults(p.config);
    set_field_text(p.config.source_dir, "D:\\NEW");
    std::filesystem::create_directories(dir / "NEW");
    open_log();
  }
  std::string index() { return read_file(dir / "NEW" / "FILES.DIL"); }
  std::string backup() { return read_file(dir / "NEW" / "DIL.BAK"); }
};

TEST(connback, drops_blanked_records_and_keeps_the_old_index_in_dil_bak) {
  const std::string empty_slot = rec(" ", "Eve", 4);
  struct {
    const char* what;
    std::string index;
    std::string index_after;
    std::string backup_after;
    std::string log = "";
  } cases[] = {
      {"blanked records dropped", other + blanked(prog) + prog_lower, other + prog_lower,
       other + blanked(prog) + prog_lower},
      {"records beginning with a blank dropped", empty_slot + other, other, empty_slot + other},
      {"no blank records: the same contents", other + prog, other + prog, other + prog},
      {"a trailing fragment dropped", other + prog.substr(0, 50), other, other,
       "** Ferrolith says - D:\\NEW\\FILES.DIL ended in a partial record of 50 bytes, dropped "
       "in compaction **\r\n"},
      {"an empty index", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    compact_rig rig;
    write_file(rig.dir / "NEW" / "FILES.DIL", c.index);
    write_file(rig.dir / "NEW" / "DIL.BAK", "an older backup");
    rig.p.connback();
    EXPECT_EQ(rig.index(), c.index_after);
    EXPECT_EQ(rig.backup(), c.backup_after);
    EXPECT_EQ(testing::list_dir(rig.dir / "NEW"),
              (std::vector<std::string>{"DIL.BAK", "FILES.DIL"}));
    EXPECT_EQ(rig.log_lines(), c.log);
  }
}

TEST(connback, an_upload_of_any_name_in_the_directory_stays_untouched) {
  // The compaction's own temporary file may meet no name a caller can upload.
  compact_rig rig;
  write_file(rig.dir / "NEW" / "FILES.DIL", other + blanked(prog));
  write_file(rig.dir / "NEW" / "DIL.$$$", "an upload");
  rig.p.connback();
  EXPECT_EQ(rig.index(), other);
  EXPECT_EQ(read_file(rig.dir / "NEW" / "DIL.$$$"), "an upload");
}

TEST(connback, works_on_an_index_stored_in_lower_case) {
  compact_rig rig;
  write_file(rig.dir / "NEW" / "files.dil", blanked(prog) + other);
  rig.p.connback();
  EXPECT_EQ(read_file(rig.dir / "NEW" / "files.dil"), other);
  EXPECT_EQ(rig.backup(), blanked(prog) + other);
  EXPECT_EQ(testing::list_dir(rig.dir / "NEW"), (std::vector<std::string>{"DIL.BAK", "files.dil"}));
}

TEST(connback, leaves_the_index_alone_when_the_backup_cannot_be_written) {
  compact_rig rig;
  write_file(rig.dir / "NEW" / "FILES.DIL", other + blanked(prog));
  write_file(rig.dir / "NEW" / "DIL.BAK" / "IN.USE", "a directory in the way");
  rig.p.connback();
  EXPECT_EQ(rig.index(), other + blanked(prog));
  EXPECT_EQ(testing::list_dir(rig.dir / "NEW"), (std::vector<std::string>{"DIL.BAK", "FILES.DIL"}));
  EXPECT_EQ(rig.log_lines(),
            "** Ferrolith says - D:\\NEW\\FILES.DIL not compacted, cannot write "
            "D:\\NEW\\DIL.BAK **\r\n    Cause: D:\\NEW\\DIL.BAK (" +
                (rig.dir / "NEW" / "DIL.BAK").string() + "): Is a directory\r\n");
}

TEST(connback, a_missing_index_is_logged_and_nothing_is_written) {
  compact_rig rig;
  rig.p.connback();
  EXPECT_EQ(testing::list_dir(rig.dir / "NEW"), std::vector<std::string>{});
  EXPECT_EQ(rig.log_lines(),
            "** Ferrolith says - D:\\NEW\\FILES.DIL not compacted, cannot open it **\r\n    Cause: "
            "D:\\NEW\\FILES.DIL (" +
                (rig.dir / "NEW" / "FILES.DIL").string() + "): No such file or directory\r\n");
}

}  // namespace
}  // namespace frl
