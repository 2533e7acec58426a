/*
 * Ties the three standard descriptors to the C++ stream objects. Streams are recognised by
 * address, so any other stream object gives -1, whatever it reads or writes. Terminal facts are
 * queried afresh on each call, and the width comes from standard output alone.
 */
#include "platform/process_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

void EnsureStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // EBADF alone marks a closed descriptor. With 0 and 2 closed, 0 is opened read-only, 1 is
        // skipped and 2 is opened write-only.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is `fd` itself, since those below it are open by now.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int DescriptorOf(const std::istream& in) {
    return &in == &std::cin ? STDIN_FILENO : -1;
}

int DescriptorOf(const std::ostream& out) {
    return &out == &std::cout ? STDOUT_FILENO : -1;
}

bool StdinIsTerminal() {
    return IsTerminal(STDIN_FILENO);
}

}  // namespace shelvora::platform
