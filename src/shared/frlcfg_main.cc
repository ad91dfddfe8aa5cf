// frlcfg: shows and sets the fields of a configuration file from scripts.
#include <iostream>
#include <string>
#include <vector>

#include "shared/frlcfg.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return frl::frlcfg::run(args, std::cout, std::cerr);
}
