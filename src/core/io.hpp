#pragma once

#include <istream>
#include <ostream>

namespace shelvora::core {

// The standard streams of one command run and what is known about the terminal behind them.
// The process entry fills it from the real streams; tests inject string streams.
struct IOStreams {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool stdinIsTerminal = false;
    bool stdoutIsTerminal = false;
    bool stderrIsTerminal = false;
    // Columns of the terminal behind standard output; 0 when unknown.
    int terminalWidth = 0;
};

}  // namespace shelvora::core
