#pragma once

#include <string>

namespace shelvora::platform {

// The operating system's name as uname(2) gives it, in lower case ("linux"); "unknown" when
// the call fails.
std::string OSName();

}  // namespace shelvora::platform
