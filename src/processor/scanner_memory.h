// How many uploads the memory lets a pass work at once when every scan loads the virus scanner's
// whole signature database anew, as clamscan does.
#pragma once

#include <cstdint>
#include <optional>

namespace frl {

// What one such scan is taken to hold: ClamAV's official databases, loaded by one clamscan,
// take about a gigabyte.
inline constexpr std::uint64_t memory_per_scan = std::uint64_t{1} << 30;

// Of `wanted` workers, as many as the available memory holds one scan each, at least one; all of
// them when the memory is not known.
int workers_memory_holds(int wanted, std::optional<std::uint64_t> available);

}  // namespace frl
