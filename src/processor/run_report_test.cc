/*
 * Checks the exact bytes that json_string and json_object produce, since the report's readers
 * depend on valid ASCII lines.
 */
#include "processor/run_report.h"

#include <gtest/gtest.h>

namespace frl {
namespace {

// The control-byte case passes its length because a plain literal would end at its first zero
// byte. BER.ZIP is a separate literal because B and E would otherwise be read as more hex digits
// of \x81.
TEST(run_report, strings_are_ascii_json_whatever_the_bytes) {
  struct {
    std::string bytes, json;
  } cases[] = {
      {"FOO.ZIP", R"("FOO.ZIP")"},
      {"", R"("")"},
      {"say \"hi\" C:\\UP", R"("say \"hi\" C:\\UP")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\u0000\u0001\u001b\u007f")"},
      {"\x81"
       "BER.ZIP",
       R"("\u0081BER.ZIP")"},                       // CP437
      {"\xc3\xa9\xff", R"("\u00c3\u00a9\u00ff")"},  // bytes, not decoded
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.bytes), c.json) << c.json;
}

TEST(run_report, objects_are_one_line_each) {
  json_object inner;
  inner.text("name", "unzip").number("status", 9);
  json_object o;
  // The size doesn't fit in 32 bits, which proves number() keeps 64.
  o.text("type", "file").text_or_null("sha", "").number("size", 12345678901).seconds("s", 1.23456);
  o.raw("program", inner.json()).seconds("neg", -1);
  EXPECT_EQ(o.line(), R"({"type":"file","sha":null,"size":12345678901,"s":1.235,)"
                      R"("program":{"name":"unzip","status":9},"neg":0.000})"
                      "\n");
  EXPECT_EQ(json_object().line(), "{}\n");
}

}  // namespace
}  // namespace frl
