// Why the system refused something, in words a sysop can act on: the reasons go into the log and
// onto the console below the message they explain.
#pragma once

#include <string>
#include <string_view>

namespace frl::platform {

// The system's text for an errno value ("Permission denied").
std::string error_text(int errnum);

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
