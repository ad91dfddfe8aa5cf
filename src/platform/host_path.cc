#include "platform/host_path.h"

namespace frl::platform {
host_path resolve(std::string_view) { return {}; }
char drive_letter(std::string_view) { return 0; }
std::string drive_variable(char) { return {}; }
bool drive_mapped(std::string_view) { return true; }
std::string_view last_component(std::string_view p) { return p; }
}  // namespace frl::platform
