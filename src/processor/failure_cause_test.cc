/*
 * Checks the way from a program's run result to the text that says why a file failed. A result is
 * put into last_run_, note_program_failure takes from it what the file's report needs, and
 * cause_lines or say_cause makes the lines from that report. The results are written by hand and
 * no program is started, so each way of ending is tested without the tools it names. last_run_ has
 * to be set before note_program_failure is called.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "processor/processor_test_support.h"

namespace frl {
namespace {

// The processor with the last program's result and the file's record in reach.
struct cause_probe : processor {
  using processor::file_report_;
  using processor::last_run_;
  using processor::processor;
};

// p is declared last: members are constructed in declaration order, and its initializer uses
// space, model, out and err.
struct probe_harness {
  platform::fixed_free_space space{1'000'000'000};
  platform::screen_model model;
  std::ostringstream out, err;
  cause_probe p{{space, model, nullptr, out, err, false}};
};

// In the first case the empty line goes, trailing blanks go but leading ones stay, and a lone CR
// starts the line over, so 10% gives way to 100%. In the cut case "tial line" is dropped first,
// then B to F are the last five of the six whole lines.
TEST(failure_cause, names_the_program_how_it_ended_and_its_last_lines) {
  // Fixed because the message of the not-found case quotes PATH in full.
  testing::env_var path("PATH", "/opt/arc:/usr/bin");
  struct {
    const char* what;
    platform::run_result run;
    std::vector<std::string> lines;
  } cases[] = {
      {"an exit status, with the output's last lines (a progress line as it was left)",
       {9, platform::run_end::exited, 0, "/usr/bin/unzip",
        "banner\r\n\n  line one  \r\nprogress 10%\rprogress 100%\n", false},
       {"    Cause: unzip (/usr/bin/unzip) exited with status 9\n", "    Output: banner\n",
        "    Output:   line one\n", "    Output: progress 100%\n"}},
      {"a tail cut at its start: the piece of a line goes, five lines stay",
       {2, platform::run_end::exited, 0, "/usr/bin/unzip", "tial line\nA\nB\nC\nD\nE\nF", true},
       {"    Cause: unzip (/usr/bin/unzip) exited with status 2\n", "    Output: B\n",
        "    Output: C\n", "    Output: D\n", "    Output: E\n", "    Output: F\n"}},
      {"a signal, by name",
       {137, platform::run_end::signalled, 0, "/usr/bin/unzip", "", false},
       {"    Cause: unzip (/usr/bin/unzip) was killed by SIGKILL\n"}},
      {"the time limit",
       {143, platform::run_end::timed_out, 0, "/usr/bin/unzip", "", false},
       {"    Cause: unzip (/usr/bin/unzip) ran past the time limit of 30 seconds and was ended "
        "by SIGTERM\n"}},
      {"not on PATH",
       {-1, platform::run_end::not_started, ENOENT, "", "", false},
       {"    Cause: unzip was not found on PATH (/opt/arc:/usr/bin)\n"}},
      {"found, but not to be started",
       {-1, platform::run_end::not_started, EACCES, "/opt/arc/unzip", "", false},
       {"    Cause: unzip (/opt/arc/unzip) could not be started: Permission denied\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    probe_harness h;
    h.p.ext.time_limit = 30;
    h.p.last_run_ = c.run;
    h.p.note_program_failure("unzip");
    EXPECT_EQ(h.p.cause_lines(), c.lines);
    EXPECT_EQ(h.p.file_report_.program.status, c.run.status);
    EXPECT_EQ(h.p.file_report_.program.path, c.run.program);
  }
}

// The output quoted is the failed program's, its first line dropped only when that program's
// tail was cut, whatever program ran after it before the cause is shown.
TEST(failure_cause, the_output_lines_are_cut_as_the_quoted_programs_tail_was) {
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "the failed program's tail cut, the next one's whole" : "the other way");
    probe_harness h;
    h.p.last_run_ = {9, platform::run_end::exited, 0, "/usr/bin/unzip", "first\nsecond\n", cut};
    h.p.note_program_failure("unzip");
    // The later run carries the opposite flag, so taking the flag from last_run_ instead of the
    // report would fail in both rounds.
    h.p.last_run_ = {0, platform::run_end::exited, 0, "/usr/bin/true", "", !cut};
    std::vector<std::string> lines = {"    Cause: unzip (/usr/bin/unzip) exited with status 9\n"};
    if (!cut) lines.push_back("    Output: first\n");
    lines.push_back("    Output: second\n");
    EXPECT_EQ(h.p.cause_lines(), lines);
  }
}

// A cause already noted makes the later program failure leave no trace in the report: has_program
// stays false too. Noting prints nothing; say_cause does.
TEST(failure_cause, the_first_cause_of_a_file_stays_and_is_shown_on_the_console_only_when_asked) {
  probe_harness h;
  h.p.note_cause("the upload cannot be read");
  h.p.last_run_ = {1, platform::run_end::exited, 0, "/usr/bin/false", "", false};
  h.p.note_program_failure("false");
  EXPECT_EQ(h.p.file_report_.cause, "the upload cannot be read");
  EXPECT_FALSE(h.p.file_report_.has_program);
  // No log is open yet (the command line, the configuration): the console alone tells.
  EXPECT_EQ(h.err.str(), "");
  EXPECT_EQ(h.out.str(), "");
  h.p.say_cause();
  EXPECT_EQ(h.out.str(), "    Cause: the upload cannot be read\n");
}

}  // namespace
}  // namespace frl
