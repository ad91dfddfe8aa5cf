#include <gtest/gtest.h>

#include <string>

#include "processor/chain_test_support.h"

namespace frl {
namespace {

using testing::write_file;

struct members_probe : processor {
  using processor::area_members;
  using processor::processor;
};

// An area's archive is fingerprinted while an upload is under way (a row renewed at its
// delivery): whatever the uncompress line's expansion or its program does, the upload's status
// is its own. A "%" of no placeholder last in the line set it, and the upload then failed with
// no cause.
TEST(dupe_check, fingerprinting_an_area_file_leaves_the_uploads_status_alone) {
  testing::scratch_dir dir;
  testing::env_var drive("FRL_DRIVE_D", dir.str());
  testing::env_var path("PATH", testing::tools_path());
  platform::fixed_free_space space{1'000'000'000};
  platform::screen_model model;
  std::ostringstream out, err;
  members_probe p{{space, model, nullptr, out, err, false}};
  p.config = testing::drive_d_config(dir.path(), "NEW");
  testing::use_archivers(p.config);
  write_file(dir / "STAGE" / "A.TXT", "a");
  ASSERT_EQ(testing::run({"zip", "-q", (dir / "DEST" / "OLD.ZIP").string(), "A.TXT"},
                         dir / "STAGE")
                .status,
            0);
  for (const char* line : {"unzip -qq -o %2 -d %1 %v", "unzip -qq -o %2 -d %1"}) {
    SCOPED_TRACE(line);
    set_field_text(p.config.p[testing::zip_type][1], line);
    p.readback = 0;
    const std::string members = p.area_members((dir / "DEST" / "OLD.ZIP").string());
    EXPECT_EQ(p.readback, 0);
    // unzip takes the "%v" it is given for a member to unpack, finds none (status 11): the
    // members are not known.
    EXPECT_EQ(members == members_unmade, std::string(line).ends_with("%v"));
  }
}

}  // namespace
}  // namespace frl
