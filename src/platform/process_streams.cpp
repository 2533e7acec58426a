#include "platform/process_streams.hpp"

#include <unistd.h>

#include <iostream>

#include "platform/terminal.hpp"

namespace shelvora::platform {

core::IOStreams ProcessStreams() {
    return {
        .in = &std::cin,
        .out = &std::cout,
        .err = &std::cerr,
        .stdinIsTerminal = IsTerminal(STDIN_FILENO),
        .stdoutIsTerminal = IsTerminal(STDOUT_FILENO),
        .stderrIsTerminal = IsTerminal(STDERR_FILENO),
        .terminalWidth = TerminalWidth(STDOUT_FILENO),
    };
}

bool StdinIsTerminal() {
    return IsTerminal(STDIN_FILENO);
}

}  // namespace shelvora::platform
