#pragma once

#include <functional>
#include <string>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::platform {

// Reads one line from the terminal behind `fd` with echo switched off and returns it without
// its line break (nothing trimmed; end of input after some characters ends the line too). The
// terminal's settings come back on every way out: the line, end of input, a read error, the
// cancellation of `ctx` (how SIGINT and SIGTERM arrive while the signal capture runs), and a
// terminating signal with its default action, which is delivered after the restore. A
// descriptor that is not a terminal is refused before anything is read. `prompt` runs once echo
// is off, so that nothing typed as soon as the prompt shows is echoed.
core::Result<std::string> ReadPassword(const core::Context& ctx, int fd,
                                       const std::function<void()>& prompt = {});

}  // namespace shelvora::platform
