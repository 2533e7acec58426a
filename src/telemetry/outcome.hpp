#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace shelvora::telemetry {

// How a run ended, as the root span reports it.
struct Outcome {
    std::string errorClass;  // "ok", "confirm_aborted", "cancelled", "api_<status>", "network",
                             // "usage" or "error"
    bool isError = false;    // marks the span as failed
    bool cancelled = false;
};

// The outcome of a run that ended with `err` (none: "ok", even after an interrupt);
// `runCancelled` says whether the run's context was cancelled.
Outcome spanOutcome(const core::Error* err, bool runCancelled);

// The exception text sent for a failed run, which never carries the error's own words: an API
// error's status, code and request id; a network error's text with every URL cut to its
// scheme and host; otherwise only the error's type name.
std::string exceptionMessage(std::string_view errorClass, const core::Error& err);

}  // namespace shelvora::telemetry
