#include "telemetry/outcome.hpp"

#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "core/context.hpp"

namespace shelvora::telemetry {
namespace {

core::Error apiError(int status, std::string code = "", std::string requestId = "") {
    apierr::APIError e;
    e.Status = status;
    e.Code = std::move(code);
    e.Message = "the server's own words";
    e.RequestID = std::move(requestId);
    return apierr::MakeAPIError(std::move(e));
}

TEST(SpanOutcome, ClassifiesTheRunsError) {
    struct Case {
        const char* name;
        std::optional<core::Error> err;
        bool runCancelled;
        Outcome want;
    };
    const Case cases[] = {
        {"no error", std::nullopt, false, {"ok", false, false}},
        {"no error after an interrupt", std::nullopt, true, {"ok", false, false}},
        {"declined confirmation",
         core::Wrap("delete", apierr::ErrAborted()),
         false,
         {"confirm_aborted", false, true}},
        {"declined beats a cancelled run",
         apierr::ErrAborted(),
         true,
         {"confirm_aborted", false, true}},
        {"cancellation in the chain",
         apierr::NewNetworkError(core::ErrCanceled()),
         false,
         {"cancelled", false, true}},
        {"deadline in the chain",
         core::Wrap("list", core::ErrDeadlineExceeded()),
         false,
         {"cancelled", false, true}},
        {"any error once the run was cancelled", apiError(503), true, {"cancelled", false, true}},
        {"API 404", core::Wrap("get publication", apiError(404)), false, {"api_404", false, false}},
        {"API 499 is not an error", apiError(499), false, {"api_499", false, false}},
        {"API 500 is", apiError(500), false, {"api_500", true, false}},
        {"network",
         apierr::NewNetworkError(core::Error("connection refused")),
         false,
         {"network", true, false}},
        {"usage",
         apierr::NewUsageError(core::Error("unknown flag: --x")),
         false,
         {"usage", false, false}},
        {"anything else", core::Error("open file: no such file"), false, {"error", true, false}},
    };
    for (const auto& c : cases) {
        auto got = spanOutcome(c.err ? &*c.err : nullptr, c.runCancelled);
        EXPECT_EQ(got.errorClass, c.want.errorClass) << c.name;
        EXPECT_EQ(got.isError, c.want.isError) << c.name;
        EXPECT_EQ(got.cancelled, c.want.cancelled) << c.name;
    }
}

TEST(ExceptionMessage, SendsNoneOfTheErrorsOwnWords) {
    struct Case {
        const char* name;
        std::string errorClass;
        core::Error err;
        std::string want;
    };
    const Case cases[] = {
        {"API error with code and request id", "api_503",
         core::Wrap("list publications", apiError(503, "maintenance", "R-1")),
         "HTTP 503 maintenance (request id: R-1)"},
        {"API error alone", "api_500", apiError(500), "HTTP 500"},
        {"network error", "network",
         apierr::NewNetworkError(core::Error(
             "GET https://user:secret@acme.shelvora.app:8443/api/v3/publications/42?q=mine: "
             "connection refused")),
         "network error: GET https://acme.shelvora.app:8443/[redacted] connection refused"},
        {"anything else: the type only", "error",
         core::Wrap("read /home/me/secret.json", core::Error("permission denied")),
         "shelvora::core::Error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exceptionMessage(c.errorClass, c.err), c.want) << c.name;
}

}  // namespace
}  // namespace shelvora::telemetry
