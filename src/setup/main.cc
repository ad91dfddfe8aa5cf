// frlsetup: the full-screen editor for the configuration file FRL.CFG in the current directory.
#include <iostream>
#include <memory>
#include <string>

#include "platform/system.h"
#include "platform/terminal.h"
#include "setup/setup.h"
#include "shared/version.h"

int main(int argc, char** argv) {
  // The program takes no arguments; besides --help and --version, any given are ignored.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::cout << "Usage: frlsetup\n"
                   "Edits the configuration file FRL.CFG (any case) in the current directory on a\n"
                   "terminal of at least 80 x 25, creating it with the defaults when it is\n"
                   "missing. F1 saves and exits, ESC exits without saving, F2 switches between\n"
                   "the basic settings and the compression table, F3 between the basic settings\n"
                   "and the limits.\n";
      return 0;
    }
    if (a == "--version") {
      std::cout << "frlsetup " << frl::version_text << "\n";
      return 0;
    }
  }

  const char* why = nullptr;
  std::unique_ptr<frl::platform::terminal_session> term =
      frl::platform::terminal_session::start(&why);
  if (!term) {
    std::cerr << "frlsetup: " << (why ? why : "no terminal") << "\n";
    return 1;
  }
  frl::platform::screen_model model;
  frl::setup::setup_program setup(
      {model, term.get(), *term, [](int ms) { frl::platform::sleep_ms(ms); }});
  int status = setup.run();
  term.reset();  // the terminal as it was, before anything more is said
  if (!setup.final_message().empty()) std::cerr << "frlsetup: " << setup.final_message() << "\n";
  return status;
}
