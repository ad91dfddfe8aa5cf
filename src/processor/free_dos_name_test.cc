#include "processor/free_dos_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace frl {
namespace {

// The names a directory holds, and the names made for one more file of each.
TEST(free_dos_name, keeps_the_base_and_numbers_the_extension) {
  struct {
    std::string name;
    std::set<std::string> taken;
    std::string given;
  } cases[] = {
      {"FOO.ZIP", {}, "FOO.ZIP"},
      {"FOO.ZIP", {"FOO.ZIP"}, "FOO.Z01"},
      {"FOO.ZIP", {"FOO.ZIP", "FOO.Z01", "FOO.Z03"}, "FOO.Z02"},
      {"README", {"README"}, "README.001"},
      {"A.C", {"A.C"}, "A.C01"},
      {"FOO.7Z", {"FOO.7Z"}, "FOO.701"},
      {"FILES.BAK", {"FILES.BAK"}, "FILES.B01"},
      // A name longer than 8.3 gets a DOS name of its first 8 characters.
      {"LONGERNAME", {"LONGERNAME"}, "LONGERNA.001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto given =
        free_dos_name(c.name, [&](std::string_view n) { return c.taken.contains(std::string(n)); });
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, c.given);
  }
}

TEST(free_dos_name, goes_on_past_99_and_999_names) {
  std::set<std::string> taken = {"FOO.ZIP"};
  auto take = [&](std::string_view n) { return taken.contains(std::string(n)); };
  for (int i = 0; i < 99; ++i) taken.insert(*free_dos_name("FOO.ZIP", take));
  EXPECT_TRUE(taken.contains("FOO.Z99"));
  EXPECT_EQ(*free_dos_name("FOO.ZIP", take), "FOO.100");
  for (int i = 0; i < 900; ++i) taken.insert(*free_dos_name("FOO.ZIP", take));
  EXPECT_TRUE(taken.contains("FOO.999"));
  EXPECT_EQ(*free_dos_name("FOO.ZIP", take), "FOO~1.ZIP");
  taken.insert("FOO~1.ZIP");
  EXPECT_EQ(*free_dos_name("FOO.ZIP", take), "FOO~2.ZIP");
  // A base of 8 is cut to make room, so the name stays 8.3.
  EXPECT_EQ(
      *free_dos_name("ABCDEFGH.ZIP",
                     [](std::string_view n) { return n.find('~') == std::string_view::npos; }),
      "ABCDEF~1.ZIP");
}

}  // namespace
}  // namespace frl
