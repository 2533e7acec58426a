#pragma once

namespace shelvora::platform {

// Tunes the C allocator for a short-lived command that streams pages of a few hundred KiB
// through a couple of fetch threads. Run first thing in main, before any thread starts.
void TuneAllocator();

}  // namespace shelvora::platform
