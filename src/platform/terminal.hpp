#pragma once

namespace shelvora::platform {

// Whether the file descriptor is an interactive terminal.
bool IsTerminal(int fd);
// Columns of the terminal behind `fd`; 0 when it is not a terminal or the query fails.
int TerminalWidth(int fd);

}  // namespace shelvora::platform
