#include "platform/allocator.hpp"

#include <malloc.h>

namespace shelvora::platform {

void TuneAllocator() {
    // By default every page body (above 128 KiB) is mapped afresh and unmapped when freed, and
    // each fetch thread gets an arena of its own, so each page costs dozens of page faults
    // for zeroed memory, a large part of a listing's system time on a virtual machine. One
    // arena with a higher mapping threshold and no trimming reuses the same memory page after
    // page. A command's peak memory stays the same: the bodies it held are what it keeps.
    constexpr int mapAbove = 8 << 20;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, mapAbove);
    mallopt(M_TRIM_THRESHOLD, 4 * mapAbove);
}

}  // namespace shelvora::platform
