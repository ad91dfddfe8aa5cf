// Small services of the host: environment, terminal test, pauses.
#pragma once

#include <optional>
#include <string>

namespace frl::platform {

std::optional<std::string> get_env(const std::string& name);
bool stdout_is_terminal();
bool stdin_is_terminal();
// The processor cores this process may run on; at least 1.
int processor_count();
void sleep_ms(int ms);
std::string current_directory();
// The local date and time now, as "2026-12-23 20:15:04".
std::string local_time_text();

}  // namespace frl::platform
