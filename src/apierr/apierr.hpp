#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "http/message.hpp"

namespace shelvora::apierr {

// The parameters of a Bearer challenge that tell the user why a request was refused.
struct AuthChallenge {
    std::string Err;
    std::string Description;
    // Where the protected-resource metadata lives; kept for callers, never shown.
    std::string ResourceMetadata;

    // "bearer[: <error>][: <description>]"
    std::string describe() const;
    // What the user should do next, or "" when there is nothing specific to suggest.
    std::string hint() const;
};

// One non-success answer of the tenant API.
struct APIError {
    int Status = 0;
    std::string Code;
    std::string Message;
    std::string RequestID;
    std::string Body;  // the raw body as read, never shown
    std::optional<AuthChallenge> Challenge;

    std::string text() const;
};

// A core::Error carrying `err` as its payload, with err.text() as its text.
core::Error MakeAPIError(APIError err);

// The APIError for a non-success response, or nullopt for a 2xx answer. Never fails itself:
// whatever the body holds, the result carries the best message available.
std::optional<core::Error> FromResponse(const http::Response& response);

// A request that got no answer at all.
struct NetworkError {
    core::Error Err;
};
// "network error: <err>", unwrapping to `err`.
core::Error NewNetworkError(const core::Error& err);

// A wrong command line; ends the process with exit code 2.
struct UsageError {
    core::Error Err;
};
// The same text as `err`, unwrapping to it.
core::Error NewUsageError(const core::Error& err);

// Returned when the user declines a confirmation; the process still ends successfully.
const core::Error& ErrAborted();

// The process exit code for an outcome: 0 for none or a declined confirmation, 2 for a usage
// error, 1 for anything else.
int ExitCode(const core::Error* err);
int ExitCode(const core::Status& status);

}  // namespace shelvora::apierr
