// Records how it was started: the file named by FRL_ARGDUMP gets the current directory on its
// first line and then each argument word (its own name first), one per line. Exits with the
// status named by FRL_ARGDUMP_STATUS (0 when unset).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (const char* out = std::getenv("FRL_ARGDUMP")) {
    std::ofstream f(out, std::ios::trunc);
    char cwd[4096];
    f << (getcwd(cwd, sizeof cwd) ? cwd : "?") << '\n';
    for (int i = 0; i < argc; ++i) f << argv[i] << '\n';
  }
  const char* status = std::getenv("FRL_ARGDUMP_STATUS");
  return status ? std::atoi(status) : 0;
}
