// Stopping a run on SIGINT or SIGTERM.
//
// A scheduler or an operator may stop frl at any moment. The handlers only note the request and
// end the archiver or scanner that is running (so the processor is never left waiting for it);
// the processor then ends the run the orderly way: lists finished, level directories emptied.
#pragma once

namespace frl::platform {

// Installs the handlers (once per process).
void install_stop_handlers();
// The signal that asked the run to stop, or 0.
int stop_signal();
// "SIGINT", "SIGTERM" or "SIGHUP" for a stop signal, else "a signal".
const char* stop_signal_name(int sig);
// For tests: forget a noted request.
void reset_stop_signal();

}  // namespace frl::platform
