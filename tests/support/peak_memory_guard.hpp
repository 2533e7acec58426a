#pragma once

#include <gtest/gtest.h>

// AddressSanitizer holds freed blocks in a quarantine (256 MiB by default) instead of reusing
// them, and ThreadSanitizer adds shadow memory for every byte touched, so under either the
// process's peak resident size says nothing about the program's own use. Tests that measure it
// run in the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SHELVORA_SKIP_PEAK_MEMORY_UNDER_SANITIZERS() \
    GTEST_SKIP() << "peak resident size is the sanitizer's, not the program's"
#else
#define SHELVORA_SKIP_PEAK_MEMORY_UNDER_SANITIZERS() static_cast<void>(0)
#endif
