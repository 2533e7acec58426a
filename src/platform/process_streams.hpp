#pragma once

#include <istream>
#include <ostream>

#include "core/io.hpp"

namespace shelvora::platform {

// The process's standard streams and the terminal facts about them.
core::IOStreams ProcessStreams();
bool StdinIsTerminal();

// The descriptor behind `in` when it is the process's standard input stream, else -1. Reads
// that may wait for the user go to the descriptor directly, so that they can end when the run
// is cancelled; other streams (the tests' string streams) are read as streams.
int DescriptorOf(const std::istream& in);
// The descriptor behind `out` when it is the process's standard output stream, else -1, for
// writes that can skip the stream's buffer.
int DescriptorOf(const std::ostream& out);

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed. Run first thing: a closed
// standard descriptor would otherwise be handed to the next file or pipe the process opens,
// and reading "standard input" or writing "standard error" would then hit that instead.
void EnsureStandardDescriptors();

}  // namespace shelvora::platform
