#include "client_live/live.hpp"
#include "client_live/outcomes.hpp"

namespace shelvora::client::live {
namespace {

// Every broken or hostile answer the service can be made to give ends in an error (or, where
// the answer is still usable, a result) that says what happened; none of them crashes.
TEST_F(LiveTest, BrokenAnswersBecomeTypedErrors) {
    const Call getUser = [](const Client& c) { return c.GetUser(ctx(), "2"); };
    const Call presignKey = presignKeyCall();
    const std::string longMessage(20000, 'M');
    struct Case {
        const char* name;
        Json fault;
        Call call;
        Outcome kind;
        std::string text;  // the whole text, or its start when it ends in "..."
        int status = 0;
    };
    const Case cases[] = {
        {"list body of the wrong shape", "GET /api/v3/users status=200",
         listCall("/users", pager::kUsersList), Outcome::Plain, "decode users list: ..."},
        // Not an empty last page: taking it for one would cut a listing short.
        {"envelope without records", "GET /api/v3/publications/all status=200",
         listCall("/publications/all", pager::kPublicationsList), Outcome::Plain,
         "decode list response: no member \"records\""},
        {"list body cut short", "GET /api/v3/users truncate=20 length=400",
         listCall("/users", pager::kUsersList), Outcome::Plain, "read list body: ..."},
        {"record cut short", "GET /api/v3/users/* truncate=5 length=100", getUser, Outcome::Plain,
         "read response body: ..."},
        {"connection reset on every attempt", "GET /api/v3/users/* reset", getUser,
         Outcome::Network, "network error: Get \"..."},
        {"oversized error message",
         {{"method", "GET"},
          {"path", "/api/v3/users/*"},
          {"status", 500},
          {"message", longMessage}},
         getUser,
         Outcome::API,
         "HTTP 500: " + std::string(200, 'M') + "\u2026 (request id: ...",
         500},
        {"control and bidi characters in the error message",
         {{"method", "GET"},
          {"path", "/api/v3/users/*"},
          {"status", 409},
          {"message",
           "a\x1b[31mb\u202ec\x07"
           "d\r\ne"}},
         getUser,
         Outcome::API,
         "HTTP 409: a[31mbcde (request id: ...",
         409},
        {"not found with a message of control characters only",
         {{"method", "GET"}, {"path", "/api/v3/users/*"}, {"status", 404}, {"message", "\x1b\x07"}},
         getUser,
         Outcome::API,
         "HTTP 404: resource not found (request id: ...",
         404},
        {"presign answer without a key", "GET /api/v3/assets/presign status=200", presignKey,
         Outcome::Plain, "presign response missing required 'key' field"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        clearFaults();
        addFault(tc.fault);
        auto got = tc.call(admin());
        expectOutcome(got, tc.kind, tc.text);
        const auto* api = got ? nullptr : core::As<apierr::APIError>(got.error());
        if (api != nullptr) {
            EXPECT_EQ(api->Status, tc.status);
        }
    }
}

}  // namespace
}  // namespace shelvora::client::live
