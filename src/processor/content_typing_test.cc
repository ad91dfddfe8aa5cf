/*
 * Feeds short heads, written out in memory, to type_of_content and compares the verdict and the
 * chosen type, then turns refusals into text with refusal_words. No file is opened: a case is a
 * head, a list of ten extensions and the index of the type the name gave. The expected results
 * follow the order of checks in type_of_content: agreement with the name, then another configured
 * type, then the reasons to leave the file to its archiver.
 */
#include "processor/content_typing.h"

#include <gtest/gtest.h>

namespace frl {
namespace {

using namespace std::string_view_literals;
using verdict = content_type::verdict;

// The sv suffix takes the length from the literal, so the zero bytes stay in the head: 8 bytes
// here, where a plain literal would end after 5.
const std::string_view zip = "PK\x03\x04\x14\x00\x00\x00"sv;
const std::string_view arj = "\x60\xea\x26\x00\x1e"sv;
const std::string_view lzh = "\x24\x2c-lh5-\x10\x00"sv;
const std::string_view rar = "Rar!\x1a\x07\x00"sv;

TEST(type_of_content, the_bytes_decide_between_configured_types) {
  const std::array<std::string, 10> shipped = {"ZIP", "ARJ", "LZH", "7Z", "ARC"};
  std::array<std::string, 10> more = shipped;
  more[5] = "RAR";
  more[6] = "ZIP";  // a second ZIP row: the first one takes the bytes
  const std::array<std::string, 10> lha = {"LHA", "ZIP",
                                           "HA"};  // HA: a format of no signature here
  struct {
    const char* what;
    const std::array<std::string, 10>& ids;
    // A literal without sv ends at its first zero byte: the "MZ" head below arrives as three
    // bytes, still enough for its check.
    std::string_view head;
    int named;
    verdict expected;
    int type;
  } cases[] = {
      {"a ZIP named ZIP", shipped, zip, 0, verdict::as_named, -1},
      {"a ZIP named ARJ", shipped, zip, 1, verdict::retyped, 0},
      {"an ARJ named ARC", shipped, arj, 4, verdict::retyped, 1},
      {"an LZH named under a row LHA", lha, lzh, 0, verdict::as_named, -1},
      {"an LZH named ZIP goes to the row LHA", lha, lzh, 1, verdict::retyped, 0},
      {"text named ZIP", shipped, "just some text\r\n", 0, verdict::refused, -1},
      {"an empty file named 7Z", shipped, "", 3, verdict::refused, -1},
      {"a self-extracting program named ZIP", shipped, "MZ\x90\x00", 0, verdict::as_named, -1},
      {"a RAR named ZIP, no RAR configured", shipped, rar, 0, verdict::refused, -1},
      {"a RAR named ZIP, RAR configured", more, rar, 0, verdict::retyped, 5},
      {"an ARJ named ZIP of the second ZIP row", more, arj, 6, verdict::retyped, 1},
      {"a ZIP named ZIP of the second row", more, zip, 6, verdict::as_named, -1},
      {"a ZIP named HA", lha, zip, 2, verdict::retyped, 1},
      {"text named HA: its archiver decides", lha, "HA\x01\x00", 2, verdict::as_named, -1},
      {"a RAR named HA, no RAR configured", lha, rar, 2, verdict::as_named, -1},
  };
  for (const auto& c : cases) {
    const content_type t = type_of_content(c.head, c.ids, c.named);
    EXPECT_EQ(t.what, c.expected) << c.what;
    // The type stays -1 unless retyped. ARJ bytes named by row 6 of `more` give 1; ZIP bytes there
    // agree with row 6 itself and return before the search that would give row 0.
    EXPECT_EQ(t.type, c.type) << c.what;
  }
}

TEST(type_of_content, a_refusal_says_what_the_bytes_are) {
  const std::array<std::string, 10> ids = {"ZIP", "ARJ"};
  EXPECT_EQ(refusal_words(type_of_content("text", ids, 0), "ZIP"),
            "is named as a ZIP archive, but its content is of no archive format known");
  EXPECT_EQ(refusal_words(type_of_content(rar, ids, 1), "ARJ"),
            "is named as an ARJ archive, but its content is of the RAR format, which no "
            "configured archive type handles");
  EXPECT_EQ(refusal_words(type_of_content("", ids, 0), "ZIP"), "is empty, not a ZIP archive");
}

}  // namespace
}  // namespace frl
