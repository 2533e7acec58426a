/*
 * Sorts the error that ended a run into a class for the root span, and chooses the text that may
 * be sent with it.
 */
#include "telemetry/outcome.hpp"

#include "apierr/apierr.hpp"
#include "client/redaction.hpp"
#include "core/context.hpp"
#include "tracing/exception.hpp"

namespace shelvora::telemetry {

Outcome spanOutcome(const core::Error* err, bool runCancelled) {
    if (err == nullptr)
        return {"ok", false, false};
    // Tested before cancellation, so a declined confirmation keeps its own class even in a
    // cancelled run.
    if (core::Is(*err, apierr::ErrAborted()))
        return {"confirm_aborted", false, true};
    // Cancellation outranks the error's type: a 503 in a cancelled run is "cancelled" and not a
    // failure.
    if (runCancelled || core::Is(*err, core::ErrCanceled()) ||
        core::Is(*err, core::ErrDeadlineExceeded()))
        return {"cancelled", false, true};
    // 404 becomes "api_404" and leaves the span unfailed; 503 becomes "api_503" and fails it.
    if (const auto* api = core::As<apierr::APIError>(*err))
        return {"api_" + std::to_string(api->Status), api->Status >= 500, false};
    if (core::As<apierr::NetworkError>(*err) != nullptr)
        return {"network", true, false};
    if (core::As<apierr::UsageError>(*err) != nullptr)
        return {"usage", false, false};
    return {"error", true, false};
}

std::string exceptionMessage(std::string_view errorClass, const core::Error& err) {
    if (const auto* api = core::As<apierr::APIError>(err)) {
        std::string text = "HTTP " + std::to_string(api->Status);
        if (!api->Code.empty())
            text += " " + api->Code;
        if (!api->RequestID.empty())
            text += " (request id: " + api->RequestID + ")";
        return text;
    }
    if (errorClass == "network")
        return client::redactErrorMessage(err.text());
    return tracing::ErrorTypeName(err);
}

}  // namespace shelvora::telemetry
