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
  EXPECT_TRUE(testing::exists(area / "bad" / "GIFT.ZIP"));  // the upload with the test signature
  EXPECT_NE(r.out.find("INNER.ZIP inside TOOLS.ZIP:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 processed, 2 converted, 2 failed, 1 missing, 0 skipped"),
            std::string::npos)
      << r.out;
  EXPECT_NE(read_file(area / "frl.log").find("GIFT.ZIP Triggered VIRUS Detector WARNING"),
            std::string::npos);
}

}  // namespace
}  // namespace frl::testing
