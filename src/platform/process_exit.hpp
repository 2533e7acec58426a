#pragma once

namespace shelvora::platform {

// Ends the process with `code` once the run has written and flushed all it owed. The kernel
// takes back memory, descriptors and locks at once; what is skipped is the teardown that the
// libraries loaded for HTTPS and name lookup run at exit (about a millisecond). Builds with
// sanitizers exit the ordinary way, so that their exit-time checks still run.
[[noreturn]] void ExitAfterRun(int code);

}  // namespace shelvora::platform
