#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "client/fixtures.hpp"
#include "client/redirect.hpp"

namespace shelvora::client {
namespace {

using testsupport::StubTransport;

http::Headers location(const std::string& where) {
    http::Headers h;
    h.set("Location", where);
    return h;
}

TEST(Redirect, SameHostRedirectIsFollowedThroughTheWholeChain) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/users/me").reply(302, "", location("/api/v3/users/42"));
    stub->on("GET", "/api/v3/users/42").reply(200, R"({"id":42})");
    test::FakeTime time;
    auto client = test::StubClient(stub, time);
    auto got = client.GetCurrentUser(core::Context::Background());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, R"({"id":42})");
    auto seen = stub->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].headers.get("Accept"), "application/json");
}

TEST(Redirect, OnlySeeOtherAndARedirectedPostBecomeAPlainGet) {
    struct Case {
        std::string method;
        int status;
        std::string wantMethod;
    };
    const Case cases[] = {
        {"POST", 303, "GET"},    {"PATCH", 303, "GET"},   {"POST", 302, "GET"},
        {"POST", 301, "GET"},    {"PATCH", 302, "PATCH"}, {"DELETE", 301, "DELETE"},
        {"PATCH", 308, "PATCH"}, {"POST", 307, "POST"},   {"DELETE", 303, "GET"},
    };
    const std::string body = R"({"name":"y"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.status));
        auto stub = std::make_shared<StubTransport>();
        std::string first = c.method == "POST" ? "/api/v3/users" : "/api/v3/users/9";
        stub->on(c.method, first).reply(c.status, "", location("/api/v3/users/10"));
        stub->on(c.wantMethod, "/api/v3/users/10").reply(200, "{}");
        test::FakeTime time;
        auto client = test::StubClient(stub, time);
        const auto ctx = core::Context::Background();
        bool ok = c.method == "POST"    ? client.CreateUser(ctx, body).has_value()
                  : c.method == "PATCH" ? client.UpdateUser(ctx, "9", body).has_value()
                                        : client.DeleteUser(ctx, "9").has_value();
        EXPECT_TRUE(ok);
        auto seen = stub->requests();
        ASSERT_EQ(seen.size(), 2u);
        bool bodyKept = seen[0].hasBody && c.wantMethod != "GET";
        EXPECT_EQ(seen[1].hasBody, bodyKept);
        EXPECT_EQ(seen[1].body, bodyKept ? body : "");
        EXPECT_EQ(seen[1].headers.has("Content-Type"), bodyKept);
        EXPECT_EQ(seen[1].headers.get("Idempotency-Key"), seen[0].headers.get("Idempotency-Key"));
    }
}

TEST(Redirect, UnsafeRedirectsAreRefusedAsNetworkErrors) {
    struct Case {
        const char* name;
        std::string base;
        std::vector<std::string> hops;  // Location of each answer in turn
        std::string want;
    };
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.emplace_back("/api/v3/users/me");
    const Case cases[] = {
        {"other host",
         "https://tenant.test/api/v3",
         {"https://evil.test/api/v3/users/me"},
         "refusing redirect to a different host (tenant.test → evil.test): credential safety"},
        {"other port",
         "https://tenant.test/api/v3",
         {"https://tenant.test:8443/x"},
         "refusing redirect to a different host (tenant.test → tenant.test:8443): credential "
         "safety"},
        {"other host after a same-host hop",
         "https://tenant.test/api/v3",
         {"/api/v3/users/me", "//evil.test/x"},
         "refusing redirect to a different host (tenant.test → evil.test): credential safety"},
        {"downgrade",
         "https://tenant.test/api/v3",
         {"http://tenant.test/api/v3/users/me"},
         "refusing redirect that downgrades https → http: credential safety"},
        {"too many hops", "https://tenant.test/api/v3", eleven, "stopped after 10 redirects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stub = std::make_shared<StubTransport>();
        // The refused hop is never sent, so only the answers that led to it are consumed.
        std::size_t sent = std::min<std::size_t>(c.hops.size(), 10);
        auto& s = stub->on("GET", "/api/v3/users/me");
        for (std::size_t i = 0; i < sent; ++i)
            s.reply(307, "", location(c.hops[i]));
        test::FakeTime time;
        Options options;
        options.BaseURL = c.base;
        auto client = test::StubClient(stub, time, options);
        auto got = client.GetCurrentUser(core::Context::Background());
        ASSERT_FALSE(got);
        ASSERT_NE(core::As<apierr::NetworkError>(got.error()), nullptr);
        EXPECT_TRUE(got.error().text().ends_with(c.want)) << got.error().text();
        EXPECT_TRUE(got.error().text().starts_with("network error: Get \"")) << got.error().text();
    }
}

TEST(Redirect, PlainHttpHostMayRedirectWithinItself) {
    std::vector<http::URL> via{*http::ParseURL("http://127.0.0.1:8080/api/v3/a")};
    EXPECT_FALSE(safeRedirect(*http::ParseURL("http://127.0.0.1:8080/b"), via));
    EXPECT_FALSE(safeRedirect(*http::ParseURL("https://127.0.0.1:8080/b"), via));
}

}  // namespace
}  // namespace shelvora::client
