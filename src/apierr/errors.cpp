/*
 * Builds the texts and core::Error values for API, network and usage failures, and maps an outcome
 * to the process exit code. The payload type stored in each error is what ExitCode later looks
 * for.
 */
#include "apierr/apierr.hpp"

namespace shelvora::apierr {

std::string AuthChallenge::describe() const {
    std::string out = "bearer";
    for (const std::string* part : {&Err, &Description}) {
        if (!part->empty())
            out.append(": ").append(*part);
    }
    return out;
}

std::string AuthChallenge::hint() const {
    if (Err == "invalid_token")
        return "re-run 'shelvora login'";
    if (Err == "insufficient_scope")
        return "run 'shelvora logout && shelvora login' to re-register the client with the full "
               "scope set";
    return "";
}

// With all parts set: HTTP 401: expired (bearer: invalid_token); re-run 'shelvora login' (request
// id: r1). Empty parts drop out with their punctuation.
std::string APIError::text() const {
    std::string out = "HTTP " + std::to_string(Status);
    if (!Message.empty())
        out.append(": ").append(Message);
    if (Challenge) {
        out.append(" (").append(Challenge->describe()).append(")");
        if (std::string hint = Challenge->hint(); !hint.empty())
            out.append("; ").append(hint);
    }
    if (!RequestID.empty())
        out.append(" (request id: ").append(RequestID).append(")");
    return out;
}

core::Error MakeAPIError(APIError err) {
    // The text must be built before err is moved into the payload.
    std::string text = err.text();
    return core::Error::of(std::move(err), std::move(text));
}

core::Error NewNetworkError(const core::Error& err) {
    std::string text = "network error: " + err.text();
    return core::Error::of(NetworkError{err}, std::move(text), &err);
}

core::Error NewUsageError(const core::Error& err) {
    std::string text = err.text();
    return core::Error::of(UsageError{err}, std::move(text), &err);
}

const core::Error& ErrAborted() {
    static const core::Error aborted("aborted");
    return aborted;
}

int ExitCode(const core::Error* err) {
    if (err == nullptr)
        return 0;
    // Tested before the usage payload, so an error matching both ends with 0.
    if (core::Is(*err, ErrAborted()))
        return 0;
    if (core::As<UsageError>(*err) != nullptr)
        return 2;
    return 1;
}

int ExitCode(const core::Status& status) {
    // error() is read just for a failed status.
    return status ? 0 : ExitCode(&status.error());
}

}  // namespace shelvora::apierr
