// Why the system refused something, in words a sysop can act on: the reasons go into the log and
// onto the console below the message they explain.
#pragma once

#include <string>
#include <string_view>

namespace frl::platform {

// The system's text for an errno value ("Permission denied").
std::string error_text(int errnum);

// The system's reason for the last file operation of this thread that failed ("No space left on
// device"): the platform's file functions note it where the call failed, so that what they do to
// clean up after it does not lose it. "" while none has failed.
std::string last_failure();
// Notes errnum as the reason of a file operation that failed (the platform's own functions).
void note_failure(int errnum);

// A signal by its name ("SIGKILL"); "signal N" for a number with no name.
std::string signal_name(int sig);

// Why a configured path cannot be opened now for reading (mode "r") or for writing (any other
// mode): its drive maps nowhere, it is a directory, or the system's reason. Empty when it can
// be. Nothing is created or changed: a file that is not there is judged by its directory.
std::string open_refusal(std::string_view configured, std::string_view mode);

// Why a directory cannot be made at a configured path: the system's reason, or that something
// else stands there. Empty when it is a directory now or could be made (it is then made).
std::string directory_refusal(std::string_view configured);

}  // namespace frl::platform
