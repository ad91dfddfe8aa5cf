/*
 * Saves a processor's per-file values and restores them into a second processor, then does the
 * same for a worker's result through its encoder and decoder. Both tests use text with a NUL
 * inside, and both cut the bytes short to see them refused. The values set differ from zero or
 * empty, so that a field left unread shows up.
 */
#include <gtest/gtest.h>

#include "processor/processor_test_support.h"

namespace frl {
namespace {

// A processor whose per-file values can be set and read from outside.
struct open_processor : processor {
  using processor::delivered_name_;
  using processor::file_report_;
  using processor::handler_next_;
  using processor::last_run_;
  using processor::processor;
  using processor::unpack_limit_;
};

TEST(file_state, a_files_values_come_back_as_they_were_saved) {
  testing::processor_harness h1, h2;
  open_processor a({h1.space, h1.model, nullptr, h1.out, h1.err, false});
  open_processor b({h2.space, h2.model, nullptr, h2.out, h2.err, false});
  a.level = 2;
  a.count = {1, 2, 0, 0, 3};
  // Needs more than 32 bits: a field narrowed on the way would come back as 0.
  a.fil_k = 1ull << 40;
  a.old_name[0].assign("FOO.LZH");
  a.new_name[3].assign("IN.ZIP");
  // The length is given because the string would otherwise end at the NUL; the 35 bytes include it
  // and the line end.
  a.desc = std::string("FOO.LZH  +---+ with a NUL \0 inside\n", 35);
  a.desc_more = "   more\n";
  a.o_year = 46;
  a.config.skip_mode = 2;
  a.file_report_.file = "foo.lzh";
  a.file_report_.members = {3, 1};
  a.file_report_.steps.push_back({"unpack", 1, 0.25, "/usr/bin/lha"});
  a.file_report_.program.tail = "error\n";
  a.last_run_.end = platform::run_end::timed_out;
  a.last_run_.status = 143;
  a.unpack_limit_ = 12345;
  a.delivered_name_ = "FOO.ZIP";
  a.handler_next_ = 1;

  const std::string bytes = a.save_file_state();
  ASSERT_TRUE(b.restore_file_state(bytes));
  // Saving again compares all listed fields at once, also those not named below. A value absent
  // from the list would be absent from both strings, so only the checks by name can notice that.
  EXPECT_EQ(b.save_file_state(), bytes);
  EXPECT_EQ(b.level, 2);
  EXPECT_EQ(b.count, a.count);
  EXPECT_EQ(b.fil_k, a.fil_k);
  EXPECT_EQ(b.old_name[0].str(), "FOO.LZH");
  EXPECT_EQ(b.new_name[3].str(), "IN.ZIP");
  EXPECT_EQ(b.desc, a.desc);
  EXPECT_EQ(b.config.skip_mode, 2);
  EXPECT_EQ(b.file_report_.steps.at(0).program, "/usr/bin/lha");
  EXPECT_EQ(b.file_report_.members, a.file_report_.members);
  EXPECT_EQ(b.last_run_.end, platform::run_end::timed_out);
  EXPECT_EQ(b.unpack_limit_, 12345u);
  EXPECT_EQ(b.delivered_name_, "FOO.ZIP");

  // Bytes cut short, or with more after them, are not a file's values.
  EXPECT_FALSE(b.restore_file_state(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(b.restore_file_state(bytes + "x"));
}

TEST(file_state, a_workers_result_comes_back_whole_or_not_at_all) {
  processor::worker_result r;
  r.status = 2;
  r.stopped = true;
  r.held = {{processor::held_piece::kind::file_line, "Processing A.ZIP (1 of 2)\n", "A.ZIP", 1},
            {processor::held_piece::kind::log, "** a line **\n", {}, 0},
            {processor::held_piece::kind::say, "\n   SCANNING\n", {}, 0}};
  // Eleven bytes: five, the NUL and five more.
  r.state = std::string("state\0bytes", 11);
  const std::string bytes = processor::encode_worker_result(r);
  auto back = processor::decode_worker_result(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->status, 2);
  EXPECT_TRUE(back->stopped);
  ASSERT_EQ(back->held.size(), 3u);
  EXPECT_EQ(back->held[0].what, processor::held_piece::kind::file_line);
  EXPECT_EQ(back->held[0].name, "A.ZIP");
  EXPECT_EQ(back->held[0].n, 1);
  EXPECT_EQ(back->held[2].text, "\n   SCANNING\n");
  EXPECT_EQ(back->state, r.state);
  // The status, the flag and the count of pieces take 13 bytes. The 7 left pass the test of the
  // count, 3, but cannot hold the first piece, whose text length alone takes 8.
  EXPECT_FALSE(processor::decode_worker_result(bytes.substr(0, 20)).has_value());
}

}  // namespace
}  // namespace frl
