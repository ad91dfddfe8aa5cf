// Whole runs over uploads whose names say another archive type than their bytes: archives made
// by the real archivers and renamed, each handled as what it is; files named as archives that
// are none, failed before any archiver runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

struct renamed_archive {
  const char* format;             // its true type's extension
  std::vector<std::string> pack;  // the archiver's words; the archive, then the member follow
  const char* upload;             // the name it is uploaded under
};

// One of each configured format, each under another configured type's extension.
const renamed_archive renamed[] = {
    {"ZIP", {"zip", "-q"}, "ZIPPED.ARJ"}, {"ARJ", {"arj", "a", "-y"}, "ARJED.LZH"},
    {"LZH", {"lha", "aq"}, "LHAED.7Z"},   {"7Z", {"7z", "a", "-t7z", "-bd", "-bso0"}, "SEVEN.ARC"},
    {"ARC", {"arc", "a"}, "ARCED.ZIP"},
};

std::string base(const std::string& name) {
  return name.substr(0, name.find('.'));
}

// Packs one text file with a real archiver in STAGE/<format>, then puts the archive into NEW
// under `upload`; returns the member's name.
std::string upload_renamed(file_area& a, const renamed_archive& r) {
  const std::string member = base(r.upload) + ".TXT";
  a.stage(std::string(r.format) + "/" + member, "the " + std::string(r.format) + " member\r\n");
  const std::string archive = "OUT." + std::string(r.format);
  std::vector<std::string> argv = r.pack;
  argv.push_back(archive);
  argv.push_back(member);
  a.pack(argv, r.format);
  fs::rename(a / "STAGE" / r.format / archive, a / "NEW" / r.upload);
  fs::remove(a / "STAGE" / r.format / member);
  return member;
}

// The members of an archive, unpacked with 7z (which reads every format here but ARC) into
// a fresh directory: name and content.
std::string unpacked_by_7z(file_area& a, const fs::path& archive, const std::string& member) {
  const fs::path out = a / "STAGE" / ("X_" + archive.filename().string());
  run_result r =
      run({"7z", "x", "-y", "-bso0", "-o" + out.string(), archive.string()}, a.dir.path());
  EXPECT_EQ(r.status, 0) << archive << ": " << r.out << r.err;
  return read_file(out / member);
}

std::string report_record(file_area& a, const std::string& file) {
  const std::string report = read_file(a / "REPORT.JSONL");
  const std::size_t at = report.find("\"file\":\"" + file + "\"");
  if (at == std::string::npos) return {};
  const std::size_t from = report.rfind('\n', at);
  return report.substr(from == std::string::npos ? 0 : from + 1,
                       report.find('\n', at) - (from == std::string::npos ? 0 : from + 1));
}

// Unconverted, each upload is unpacked with its true type's archiver and delivered byte for byte
// under its true type's extension, its line renamed with it: moved, and in place.
TEST(content_typing, a_renamed_archive_is_delivered_unconverted_under_its_true_extension) {
  for (int move : {1, 0}) {
    SCOPED_TRACE(move ? "moving" : "in place");
    file_area a;
    std::vector<std::string> settings = {"bbs_mode=1",  "convert_mode=10",
                                         "scan_mode=0", "logo_mode=0",
                                         "skip_mode=0", "report_file=D:\\REPORT.JSONL"};
    settings.push_back(move ? "move_mode=1" : "move_mode=0");
    if (!move) settings.push_back("destin_dir=");
    a.configure(settings);
    std::string list;
    std::vector<std::string> bytes;
    for (const renamed_archive& r : renamed) {
      upload_renamed(a, r);
      bytes.push_back(read_file(a / "NEW" / r.upload));
      list += std::string(r.upload) + "  the " + r.format + " one\r\n";
    }
    write_file(a / "NEW" / "FILES.BBS", list);
    run_result run = a.frl();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = a.log();
    const fs::path there = a / (move ? "DEST" : "NEW");
    const std::string listed = read_file(there / "FILES.BBS");
    for (std::size_t i = 0; i < std::size(renamed); ++i) {
      const renamed_archive& r = renamed[i];
      const std::string named = base(r.upload) + "." + r.format;
      SCOPED_TRACE(r.upload);
      EXPECT_NE(log.find("** Ferrolith says - " + std::string(r.upload) + " - Content is " +
                         r.format + ", handled as " + r.format + " **\r\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(read_file(there / named), bytes[i]);
      EXPECT_FALSE(fs::exists(a / "NEW" / r.upload));
      // The line names it so, its description where it was (one blank at least).
      const std::size_t column = std::string(r.upload).size() + 2;
      const std::string line = named +
                               std::string(std::max<std::size_t>(1, column - named.size()), ' ') +
                               "the " + r.format + " one\r\n";
      EXPECT_NE(listed.find(line), std::string::npos) << line << "\n--- list:\n" << listed;
      EXPECT_EQ(listed.find(r.upload), std::string::npos) << listed;
      // Unpacked (for its date) by its true type's archiver: its member was found.
      const std::string record = report_record(a, r.upload);
      EXPECT_NE(record.find("\"outcome\":\"delivered\""), std::string::npos) << record;
      EXPECT_NE(record.find("\"members\":[1],\"typed_as\":\"" + std::string(r.format) + "\""),
                std::string::npos)
          << record;
    }
    EXPECT_TRUE(list_dir(a / "BAD").empty());
    EXPECT_TRUE(a.level_directories_empty());
  }
}

// Converted, each is unpacked as what it is and repacked in the target type.
TEST(content_typing, a_renamed_archive_is_converted_from_its_true_type) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=3", "scan_mode=0", "logo_mode=0",
               "skip_mode=0", "report_file=D:\\REPORT.JSONL"});
  std::string list;
  std::vector<std::string> members;
  for (const renamed_archive& r : renamed) {
    members.push_back(upload_renamed(a, r));
    list += std::string(r.upload) + "  the " + r.format + " one\r\n";
  }
  write_file(a / "NEW" / "FILES.BBS", list);
  run_result run = a.frl();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (std::size_t i = 0; i < std::size(renamed); ++i) {
    const renamed_archive& r = renamed[i];
    SCOPED_TRACE(r.upload);
    const std::string named = base(r.upload) + ".7Z";
    EXPECT_EQ(unpacked_by_7z(a, a / "DEST" / named, members[i]),
              "the " + std::string(r.format) + " member\r\n");
    EXPECT_NE(report_record(a, r.upload).find("\"outcome\":\"converted\""), std::string::npos);
  }
  EXPECT_EQ(a.listed("DEST"), (std::multiset<std::string>{"ARCED.7Z", "ARJED.7Z", "LHAED.7Z",
                                                          "SEVEN.7Z", "ZIPPED.7Z"}));
  EXPECT_TRUE(list_dir(a / "BAD").empty()) << a.log();
}

// A nested archive is typed by its bytes too: a ZIP named INNER.ARJ inside a ZIP is unpacked
// as a ZIP and repacked, under the target's extension, inside the converted upload.
TEST(content_typing, a_renamed_nested_archive_is_handled_as_its_true_type) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=3", "scan_mode=0", "logo_mode=0",
               "skip_mode=0", "report_file=D:\\REPORT.JSONL"});
  a.stage("in/DEEP.TXT", "deep down\r\n");
  a.stage("out/TOP.TXT", "on top\r\n");
  a.pack({"zip", "-q", "../out/INNER.ARJ", "DEEP.TXT"}, "in");
  a.pack({"zip", "-q", "../../NEW/OUTER.ZIP", "INNER.ARJ", "TOP.TXT"}, "out");
  write_file(a / "NEW" / "FILES.BBS", "OUTER.ZIP  holds a renamed zip\r\n");
  run_result run = a.frl();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(a.log().find("** Ferrolith says - OUTER.ZIP - INNER.ARJ Content is ZIP, handled as "
                         "ZIP **\r\n"),
            std::string::npos)
      << a.log();
  EXPECT_EQ(unpacked_by_7z(a, a / "DEST" / "OUTER.7Z", "TOP.TXT"), "on top\r\n");
  EXPECT_EQ(unpacked_by_7z(a, a / "STAGE" / "X_OUTER.7Z" / "INNER.7Z", "DEEP.TXT"),
            "deep down\r\n");
  const std::string record = report_record(a, "OUTER.ZIP");
  EXPECT_NE(record.find("\"members\":[2,1],\"typed_as\":null"), std::string::npos) << record;
}

// A file named as an archive that is none fails with a line that says so, before any archiver
// is started for it; a member so named fails its upload the same way. The setting off hands them
// to the archiver of their names, as it hands a ZIP named FAKE.ARJ to the ARJ archiver.
TEST(content_typing, a_file_named_as_an_archive_it_is_not_fails) {
  for (int typing : {1, 0}) {
    SCOPED_TRACE(typing ? "typed by content" : "typed by name");
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=3", "scan_mode=0", "logo_mode=0",
                 "skip_mode=0", "type_by_content=" + std::to_string(typing)});
    write_file(a / "NEW" / "TEXT.ZIP", "only text\r\n");
    a.stage("h/NOTES.ARJ", "notes, not an arj\r\n");
    a.pack({"zip", "-q", "../../NEW/HOLDER.ZIP", "NOTES.ARJ"}, "h");
    upload_renamed(a, renamed[0]);  // a ZIP named ZIPPED.ARJ
    write_file(a / "NEW" / "FILES.BBS",
               "TEXT.ZIP  text\r\nHOLDER.ZIP  holds text\r\nZIPPED.ARJ  a zip\r\n");
    run_result run = a.frl();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = a.log();
    if (typing) {
      // The compression error an archiver would have met, then what the bytes are.
      EXPECT_NE(log.find("** Ferrolith says - TEXT.ZIP Triggered Compression error **\r\n"
                         "** Ferrolith says - TEXT.ZIP - Content is no ZIP archive **\r\n"
                         "    Cause: the upload TEXT.ZIP is named as a ZIP archive, but its "
                         "content is of no archive format known\r\n"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("** Ferrolith says - HOLDER.ZIP (deep error, program lost)  Triggered "
                         "Compression error **\r\n"
                         "** Ferrolith says - HOLDER.ZIP - NOTES.ARJ Content is no ARJ archive "
                         "**\r\n    Cause: NOTES.ARJ is named as an ARJ archive, but its content "
                         "is of no archive format known\r\n"),
                std::string::npos)
          << log;
      // No archiver was started for TEXT.ZIP, nor for NOTES.ARJ.
      const std::string trace = read_file(a / "SHIMSTATE" / "TRACE");
      EXPECT_EQ(trace.find("TEXT.ZIP"), std::string::npos) << trace;
      EXPECT_EQ(trace.find(" arj "), std::string::npos) << trace;
      EXPECT_EQ(a.listed("DEST"), (std::multiset<std::string>{"ZIPPED.7Z"}));
      EXPECT_EQ(a.listed("BAD"), (std::multiset<std::string>{"HOLDER.ZIP", "TEXT.ZIP"}));
    } else {
      EXPECT_NE(log.find("** Ferrolith says - TEXT.ZIP Triggered Compression error **"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("** Ferrolith says - ZIPPED.ARJ Triggered Compression error **"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("Content is"), std::string::npos) << log;
      EXPECT_EQ(a.listed("BAD"),
                (std::multiset<std::string>{"HOLDER.ZIP", "TEXT.ZIP", "ZIPPED.ARJ"}));
    }
    EXPECT_TRUE(fs::exists(a / "BAD" / "TEXT.ZIP"));
  }
}

}  // namespace
}  // namespace frl::testing
