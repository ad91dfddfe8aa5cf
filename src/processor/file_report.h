// What happened to one file of a pass, gathered while it is worked: the cause of a failure for
// the log and the console, and everything the run report (JSON Lines) says of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frl {

// Exit statuses beyond the configuration (1), room or program (2) and busy (3) ones.
// --strict: the run finished, but sent at least one upload to the bad files or had a scanner find.
inline constexpr int status_bad_files = 4;

// A started program that failed the file.
struct program_failure {
  std::string name;  // as configured: the first word of its command line ("SCAN" for the scanner)
  std::string path;  // where it was found on PATH; empty: not found
  std::string end;   // "exited", "signalled", "timed out", "stopped", "not started"
  int status = 0;    // its exit status, or 128 + the signal
  std::string tail;  // the last lines it wrote (bounded)
  bool tail_cut = false;  // it wrote more than the tail holds: the tail begins inside a line
};

struct step_time {
  std::string step;  // "unpack", "scan", "pack", "check", "logo", "deliver", ...
  int level = 0;
  double seconds = 0;
  std::string program;  // the path of the last program the step started; empty: none
};

struct file_report {
  std::string file;  // the upload's name as the list or the directory gave it
  // "delivered", "converted", "left", "skipped", "bad", "missing"; empty until decided.
  std::string outcome;
  std::string cause;  // why, in words a sysop can act on; empty when it went well
  bool has_program = false;
  program_failure program;  // valid when has_program
  std::uint64_t size_before = 0, size_after = 0;
  std::vector<int> members;  // regular files found at each level unpacked
  // The configured type the upload's bytes are of where its name said another ("ZIP" for a ZIP
  // named FAKE.ARJ); empty when its name's type stood.
  std::string typed_as;
  std::string sha256_before, sha256_after;
  std::vector<step_time> steps;
  // Its name in the bad-files directory, when it went there (another one's when its own was
  // taken there); empty when it did not.
  std::string bad_name;
  void clear() { *this = file_report{}; }
};

}  // namespace frl
