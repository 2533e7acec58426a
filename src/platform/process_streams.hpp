#pragma once

#include "core/io.hpp"

namespace shelvora::platform {

// The process's standard streams and the terminal facts about them.
core::IOStreams ProcessStreams();
bool StdinIsTerminal();

}  // namespace shelvora::platform
