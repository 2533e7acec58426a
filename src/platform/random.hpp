#pragma once

#include <cstddef>
#include <span>

#include "core/result.hpp"

namespace shelvora::platform {

// Fills `out` from the kernel's random source, which is fit for keys and identifiers. The
// kernel serves it in a system call; no library has to seed a generator first, which would
// cost every command milliseconds at start-up.
core::Status SecureRandom(std::span<std::byte> out);

}  // namespace shelvora::platform
