// Whether an upload is still arriving: another process holding it open for writing, or a
// modification too recent to trust.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frl::platform {

// True when some process holds the regular file open for writing. Asked of the kernel through a
// read lease, which it grants only while nobody has the file open for writing; where no lease
// may be taken (a file of another owner without the privilege to lease it, a file system without
// leases), the open files of every process this user may see are looked through instead.
bool held_for_writing(std::string_view configured);

namespace detail {
// The look through the open files of the processes under /proc, for a host path.
bool held_for_writing_by_any_process(const std::string& host);
}  // namespace detail

// Seconds since the file's contents were last modified (negative for a time in the future);
// nullopt when it cannot be examined. Links are not followed.
std::optional<std::int64_t> seconds_since_modified(std::string_view configured);

}  // namespace frl::platform
