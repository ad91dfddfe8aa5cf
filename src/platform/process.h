// Child processes. A program is found along PATH and started with its argument words (fork and
// execvp, never a shell); the caller waits for it. Children inherit the terminal.
#pragma once

#include <string>
#include <vector>

namespace frl::platform {

// Runs argv[0] with argv (argv[0] is also the program's own name) in the host directory cwd (the
// current directory when empty), and waits. Returns the exit status; -1 when the program cannot
// be started (not found, not executable, empty name); a program killed by a signal gives a
// non-zero status (128 + the signal number). While a stop is requested (signals.h) the running
// program is sent SIGTERM.
int run_program(const std::vector<std::string>& argv, const std::string& cwd = {});

}  // namespace frl::platform
