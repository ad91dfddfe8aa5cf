// The workers a pass may run when each of them scans with a scanner that loads its database in
// every process (clamscan), and whether the scans go to a daemon that holds it once (clamd).
#include "processor/scanner_memory.h"

#include <algorithm>
#include <string>

#include "platform/system.h"
#include "processor/processor.h"

namespace frl {

int workers_memory_holds(int wanted, std::optional<std::uint64_t> available) {
  if (!available || wanted <= 1) return wanted;
  const std::uint64_t held = *available / memory_per_scan;
  return static_cast<int>(std::clamp<std::uint64_t>(held, 1, static_cast<std::uint64_t>(wanted)));
}

bool processor::scans_by_daemon() const {
  // The SCAN adapter goes to the daemon when it listens on the socket, unless FRL_SCAN_DB names
  // a database of its own, which only clamscan can load.
  auto db = platform::get_env("FRL_SCAN_DB");
  if (db && !db->empty()) return false;
  const std::string socket = scan_socket_path();
  return !socket.empty() && platform::unix_socket_accepts(socket);
}

void processor::hold_workers_to_memory() {
  // Only the default, one per core, is frl's own choice; a number the sysop set stands.
  if (ext.workers != 0 || config.scan_mode != 1 || workers_ <= 1 || scans_by_daemon()) return;
  const std::optional<std::uint64_t> available = platform::available_memory();
  const int held = workers_memory_holds(workers_, available);
  if (held >= workers_) return;
  const std::uint64_t mib = *available >> 20;
  log_text("** Ferrolith says Workers: " + std::to_string(held) + ", not one per core (" +
           std::to_string(workers_) + "): " + std::to_string(mib) +
           " MiB of memory is available and each scan by clamscan loads the whole virus "
           "database (about 1 GiB); the ClamAV daemon on scan_socket holds it once **\n");
  workers_ = held;
}

}  // namespace frl
