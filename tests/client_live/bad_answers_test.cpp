#include "client_live/live.hpp"

namespace shelvora::client::live {
namespace {

using Call = std::function<core::Result<std::string>(const Client&)>;

// A list page as "<n> records", so lists and records fit one table.
Call listCall(std::string path, const pager::ListDecoder& decoder) {
    return [path = std::move(path), &decoder](const Client& c) -> core::Result<std::string> {
        auto page =
            pager::listPage(ctx(), getter(c), path, pager::Values{{"per_page", {"10"}}}, decoder);
        if (!page)
            return core::Fail(page.error());
        return std::to_string(page->Records.size()) + " records";
    };
}

// Every broken or hostile answer the service can be made to give ends in an error (or, where
// the answer is still usable, a result) that says what happened; none of them crashes.
TEST_F(LiveTest, BrokenAnswersBecomeTypedErrors) {
    enum class Kind { Ok, API, Network, Plain };
    const Call getUser = [](const Client& c) { return c.GetUser(ctx(), "2"); };
    const Call presignKey = [](const Client& c) -> core::Result<std::string> {
        auto policy = presign(c, "/assets/presign", "a.pdf", "application/pdf");
        if (!policy)
            return core::Fail(policy.error());
        return upload::RequiredKey(*policy);
    };
    const std::string longMessage(20000, 'M');
    struct Case {
        const char* name;
        Json fault;
        Call call;
        Kind kind;
        std::string text;  // the whole text, or its start when it ends in "..."
        int status = 0;
    };
    const Case cases[] = {
        {"list body of the wrong shape", "GET /api/v3/users status=200",
         listCall("/users", pager::kUsersList), Kind::Plain, "decode users list: ..."},
        {"envelope without records", "GET /api/v3/publications/all status=200",
         listCall("/publications/all", pager::kPublicationsList), Kind::Ok, "0 records"},
        {"list body cut short", "GET /api/v3/users truncate=20 length=400",
         listCall("/users", pager::kUsersList), Kind::Plain, "read list body: ..."},
        {"record cut short", "GET /api/v3/users/* truncate=5 length=100", getUser, Kind::Plain,
         "read response body: ..."},
        {"connection reset on every attempt", "GET /api/v3/users/* reset", getUser, Kind::Network,
         "network error: Get \"..."},
        {"oversized error message",
         {{"method", "GET"},
          {"path", "/api/v3/users/*"},
          {"status", 500},
          {"message", longMessage}},
         getUser,
         Kind::API,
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
         Kind::API,
         "HTTP 409: a[31mbcde (request id: ...",
         409},
        {"not found with a message of control characters only",
         {{"method", "GET"}, {"path", "/api/v3/users/*"}, {"status", 404}, {"message", "\x1b\x07"}},
         getUser,
         Kind::API,
         "HTTP 404: resource not found (request id: ...",
         404},
        {"presign answer without a key", "GET /api/v3/assets/presign status=200", presignKey,
         Kind::Plain, "presign response missing required 'key' field"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        clearFaults();
        addFault(tc.fault);
        auto got = tc.call(admin());
        std::string text = got ? *got : got.error().text();
        if (tc.text.ends_with("...")) {
            auto prefix = tc.text.substr(0, tc.text.size() - 3);
            EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        } else {
            EXPECT_EQ(text, tc.text);
        }
        if (tc.kind == Kind::Ok) {
            EXPECT_TRUE(got);
            continue;
        }
        ASSERT_FALSE(got);
        const auto* api = core::As<apierr::APIError>(got.error());
        const auto* network = core::As<apierr::NetworkError>(got.error());
        EXPECT_EQ(api != nullptr, tc.kind == Kind::API);
        EXPECT_EQ(network != nullptr, tc.kind == Kind::Network);
        if (api != nullptr) {
            EXPECT_EQ(api->Status, tc.status);
        }
    }
}

}  // namespace
}  // namespace shelvora::client::live
