// Shared between the child-process service and the stop handlers.
#pragma once

namespace frl::platform {

// The child that a stop request must end, with its process group (0 for none).
void set_running_child(int pid);

}  // namespace frl::platform
