// --help and --version of the three programs, and frl's other arguments keeping their meaning.
#include <gtest/gtest.h>

#include "platform/sandbox.h"
#include "shared/version.h"
#include "testing/test_support.h"

namespace frl::testing {
namespace {

TEST(usage, help_and_version_of_every_program) {
  scratch_dir d;
  for (const std::string p : {"frl", "frlsetup", "frlcfg"}) {
    std::string program = (build_dir() / p).string();
    if (p == "frlsetup" && !testing::exists(program)) continue;  // built once the setup lands
    run_result help = run({program, "--help"}, d.path());
    EXPECT_EQ(help.status, 0) << p;
    EXPECT_EQ(help.out.rfind("Usage: " + p, 0), 0u) << p << ": " << help.out;
    run_result version = run({program, "--version"}, d.path());
    EXPECT_EQ(version.status, 0) << p;
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), p + " " + version_text + "\n");
    // frl also says how the programs it starts are confined on this kernel.
    if (p == "frl") {
      EXPECT_NE(version.out.find("\nConfinement of started programs: " +
                                 platform::landlock_sandbox().support().describe() + "\n"),
                std::string::npos)
          << version.out;
    }
    EXPECT_TRUE(list_dir(d.path()).empty()) << p << " made a file";
  }
}

TEST(usage, frl_keeps_its_other_arguments) {
  scratch_dir d;
  std::string frl = (build_dir() / "frl").string();
  // Ignored words still lead to the default FRL.CFG, which is missing here.
  for (const std::string a : {"-x", "help", "-version", "---help"}) {
    run_result r = run({frl, a}, d.path());
    EXPECT_EQ(r.status, 1) << a;
    EXPECT_NE(r.out.find("Configuration file not found"), std::string::npos) << a;
  }
  // -c still names the file.
  write_file(d / "X.CFG", std::string(384, '\0'));
  run_result r = run({frl, "-cX.CFG"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Old FRL.CFG Found"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace frl::testing
