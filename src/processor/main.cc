// frl: the upload processor.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_users.h"
#include "platform/sandbox.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "processor/processor.h"
#include "processor/usage.h"

int main(int argc, char** argv) {
  // SIGINT and SIGTERM end the running archiver and then the run, the orderly way.
  frl::platform::install_stop_handlers();
  frl::platform::settle_time_zone();
  std::vector<std::string> args(argv, argv + argc);
  frl::platform::landlock_sandbox sandbox;
  // A request answered by usage_request ends the run here with its status, before the terminal or
  // the processor is made; the sandbox exists by then because its support is passed along.
  if (auto status = frl::usage_request(args, std::cout, sandbox.support())) return *status;
  std::unique_ptr<frl::platform::program_users> users = frl::platform::make_host_program_users();
  frl::platform::statvfs_free_space free_space;
  frl::platform::screen_model model;
  std::unique_ptr<frl::platform::console_backend> terminal = frl::platform::make_inline_terminal();
  // The processor gets plain pointers to the terminal, sandbox and users, which main keeps owning.
  // Being declared before it, they are destroyed after it.
  frl::processor p({free_space, model, terminal.get(), std::cout, std::cerr,
                    frl::platform::stdout_is_terminal(), &sandbox, users.get()});
  return p.run(args);
}
