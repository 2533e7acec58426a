#pragma once

#include <ostream>
#include <string_view>

#include "config/config.hpp"
#include "platform/file_system.hpp"

namespace shelvora::telemetry {

// Shown once per configuration folder, the first time telemetry runs on a terminal.
inline constexpr std::string_view kNotice =
    "shelvora sends anonymous usage telemetry (command name, CLI version,\n"
    "duration, error class, HTTP status, and your tenant's API host — never\n"
    "arguments, search queries, record IDs, file contents, or credentials) to\n"
    "AppSignal (EU) so we can catch errors and performance regressions.\n"
    "Disable anytime: `shelvora telemetry off` or SHELVORA_TELEMETRY_DISABLED=1\n"
    "(DO_NOT_TRACK is honoured too). Details: README section \"Telemetry\".\n"
    "This notice is shown once.";

// With `show` set and no marker beside the configuration yet: writes the notice and a line
// break to `out`, then leaves the marker. A marker that cannot be written is not an error; the
// notice then comes again on the next run.
void MaybeNotify(std::ostream& out, bool show, const config::Store& store,
                 platform::FileSystem& fs = platform::RealFileSystem());

}  // namespace shelvora::telemetry
