/*
 * Gathers error lines under a mutex and hands them over in one go.
 */
#include "telemetry/dev_errors.hpp"

#include "core/text.hpp"

namespace shelvora::telemetry {

void devErrorLog::add(const core::Error& err) {
    std::lock_guard lock(mu_);
    lines_ += "shelvora telemetry (dev): " + core::Quote(err.text()) + "\n";
}

void devErrorLog::writeTo(std::ostream& out) {
    std::string lines;
    {
        std::lock_guard lock(mu_);
        // Swapping empties the log, and add need not wait for the stream.
        lines.swap(lines_);
    }
    if (!lines.empty()) {
        out << lines;
        out.flush();
    }
}

}  // namespace shelvora::telemetry
