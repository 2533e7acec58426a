#pragma once

#include <string>

#include "core/result.hpp"

namespace shelvora::client {

// A random (version 4) UUID in canonical lower-case form, from the system's CSPRNG.
core::Result<std::string> NewUUIDv4();

}  // namespace shelvora::client
