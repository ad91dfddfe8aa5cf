// Small services of the host: environment, terminal test, pauses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace frl::platform {

std::optional<std::string> get_env(const std::string& name);
// With TZ unset the C library looks at /etc/localtime again at every time it converts (a status
// call each, and libarchive converts a time for every header it reads). Naming that file in TZ,
// which is what an unset TZ means, has it read once; a TZ that is set stays as it is.
void settle_time_zone();
bool stdout_is_terminal();
bool stdin_is_terminal();
// The processor cores this process may run on; at least 1.
int processor_count();
// The bytes of memory the kernel deems available for new work (MemAvailable); nullopt when it
// does not say.
std::optional<std::uint64_t> available_memory();
// Whether something listens on the unix stream socket at `path`: a connection is made and closed
// at once. False for a path that is no socket, or one whose listener is gone.
bool unix_socket_accepts(const std::string& path);
void sleep_ms(int ms);
std::string current_directory();
// The local date and time now, as "2026-12-23 20:15:04".
std::string local_time_text();
// The same for a moment in seconds since the epoch.
std::string local_time_text(std::int64_t unix_seconds);
// The name of the user this process runs as ("bbs"), or its number when it has no name.
std::string user_name();

}  // namespace frl::platform
