#include "processor/usage.h"

#include <ostream>

#include "shared/version.h"

namespace frl {

std::optional<int> usage_request(const std::vector<std::string>& args, std::ostream& out,
                                 const platform::sandbox_support& confinement) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      out << "frl " << version_text << "\n";
      out << "Confinement of started programs: " << confinement.describe() << "\n";
      return 0;
    }
    if (args[i] == "--help") {
      out << "Usage: frl [-cFILE] [--report REPORT] [--strict]\n"
             "Processes the uploads of a BBS file area as the configuration FILE (default\n"
             "FRL.CFG in the current directory) sets them up; see frl(1).\n"
             "\n"
             "  -cFILE     read the configuration from FILE (-CFILE too; the last one wins)\n"
             "  --report REPORT  append the run report (JSON Lines) to REPORT\n"
             "  --strict   exit with 4 when uploads went to the bad files\n"
             "  --help     show this text\n"
             "  --version  show the version\n"
             "Every other argument is ignored.\n"
             "\n"
             "Drive letters in configured paths: FRL_DRIVE_X names the directory of drive X:.\n"
             "Exit status: 0 done, 1 configuration, list or FILES.BBS missing (or a drive\n"
             "unmapped), 2 too little free space or an archiver or scanner that cannot be\n"
             "started, 3 another run is working in the same work directory, 4 (--strict)\n"
             "uploads went to the bad files.\n";
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace frl
