#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/signals_internal.h"

namespace frl::platform {

namespace {

volatile sig_atomic_t requested = 0;
volatile sig_atomic_t child = 0;

void on_stop(int sig) {
  if (!requested) requested = sig;
  pid_t c = child;
  // The program leads a process group of its own; a child that has not yet made it gets the
  // signal alone.
  if (c > 0 && kill(-c, SIGTERM) != 0) kill(c, SIGTERM);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait is interrupted and looks at the request
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader of standard output that goes away (a closed pipe to a mailer or a pager) must not
  // end a run in the middle of a file: writes then fail and the run goes on.
  signal(SIGPIPE, SIG_IGN);
}

int stop_signal() {
  return requested;
}
const char* stop_signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void reset_stop_signal() {
  requested = 0;
}

void set_running_child(int pid) {
  child = pid;
}

}  // namespace frl::platform
