/*
 * Asks the system about a descriptor's terminal; one that reports no size also has width 0.
 */
#include "platform/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace shelvora::platform {

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int TerminalWidth(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_col;
}

}  // namespace shelvora::platform
