// The README's first command, scripts/demo, over the programs as built.
#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace frl::testing {
namespace {

TEST(demo, runs_over_its_sample_area) {
  scratch_dir d;
  run_result r = run({(source_dir() / "scripts" / "demo").string(), (d / "area").string()},
                     d.path(), {{"FRL_BUILD_DIR", build_dir().string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto area = d / "area";
  EXPECT_EQ(list_dir(area / "upload"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(read_file(area / "files" / "FILES.BBS").substr(0, 10), "TOOLS.ZIP ");
  EXPECT_TRUE(testing::exists(area / "files" / "CHESS.ZIP"));
  EXPECT_TRUE(testing::exists(area / "bad" / "GIFT.ZIP"));    // the upload with the test signature
  EXPECT_TRUE(testing::exists(area / "bad" / "CHESS2.ARJ"));  // the re-upload
  // The ZIP named as an ARJ, delivered under its true type with its FILE_ID.DIZ as its line.
  EXPECT_NE(read_file(area / "files" / "FILES.BBS")
                .find(" PUZZLE PACK - fifteen puzzles\r\n"
                      "                 for a rainy afternoon\r\n"),
            std::string::npos)
      << read_file(area / "files" / "FILES.BBS");
  EXPECT_TRUE(testing::exists(area / "files" / "PUZZLE.ZIP"));
  EXPECT_NE(r.out.find("INNER.ZIP inside TOOLS.ZIP:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 processed, 3 converted, 3 failed, 1 missing, 0 skipped"),
            std::string::npos)
      << r.out;
  // The dry run before it planned just that, and left the area as it was.
  EXPECT_NE(r.out.find("Planned pass over " + (area / "upload").string() +
                       ": 4 processed, 3 converted, 3 failed, 1 missing, 0 skipped"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Plan for GIFT.ZIP: ZIP, 1 level unpacked; to the bad files "),
            std::string::npos);
  EXPECT_NE(r.out.find("the area is as it was"), std::string::npos);
  EXPECT_NE(read_file(area / "frl.log").find("GIFT.ZIP Triggered VIRUS Detector WARNING"),
            std::string::npos);
}

}  // namespace
}  // namespace frl::testing
