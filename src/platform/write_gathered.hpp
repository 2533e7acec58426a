#pragma once

#include <span>
#include <string_view>

namespace shelvora::platform {

// Writes `pieces` one after the other to `fd` in as few system calls as the kernel allows,
// straight from where they lie, resuming after partial writes and interrupts. Returns 0, or
// the errno of the write that failed.
int WriteGathered(int fd, std::span<const std::string_view> pieces);

}  // namespace shelvora::platform
