#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "apierr/apierr.hpp"
#include "client/fixtures.hpp"
#include "client/layers.hpp"

namespace shelvora::client {
namespace {

using testsupport::StubTransport;

TEST(Debug, VerbosePrintsOneSummaryLinePerAttempt) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/users/me?a=1").reply(503).reply(200, "{}");
    stub->on("GET", "/api/v3/users/9").fail(core::Error("connection refused"));
    test::FakeTime time;
    std::ostringstream out;
    Options options;
    options.Verbose = true;
    options.DebugOut = &out;
    auto client = test::StubClient(stub, time, options);
    http::Query query{{"a", {"1"}}};
    ASSERT_TRUE(client.Get(core::Context::Background(), "/users/me", query));
    options.MaxRetries = kNoRetries;
    auto once = test::StubClient(stub, time, options);
    ASSERT_FALSE(once.GetUser(core::Context::Background(), "9"));

    const std::string elapsed = R"( \([0-9.]+(ns|µs|ms|s)\)\n)";
    const std::regex want(
        "GET https://tenant\\.test/api/v3/users/me\\?a=1 → 503 Service Unavailable" + elapsed +
        "GET https://tenant\\.test/api/v3/users/me\\?a=1 → 200 OK" + elapsed +
        "GET https://tenant\\.test/api/v3/users/9 → error: connection refused" + elapsed);
    EXPECT_TRUE(std::regex_match(out.str(), want)) << out.str();
}

TEST(Debug, DumpRedactsCredentialsCookiesAndSecretMembers) {
    auto stub = std::make_shared<StubTransport>();
    http::Headers answer;
    answer.add("Set-Cookie", "a=1");
    answer.add("Set-Cookie", "b=2");
    answer.add("X-Request-Id", "r1");
    stub->on("PATCH", "/api/v3/users/7")
        .reply(200, R"({"token_type":"bearer","access_token":"secret"})", answer);
    std::ostringstream out;
    debugTransport layer(stub, true, out);
    http::Request request;
    request.method = "PATCH";
    request.url = "https://tenant.test/api/v3/users/7";
    request.headers.set("Authorization", "Bearer secret");
    request.headers.set("Content-Type", "application/json");
    request.body = http::Body::FromBytes(R"({"password":"p","name":"Ada"})");
    auto response = layer.RoundTrip(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, R"({"token_type":"bearer","access_token":"secret"})");
    EXPECT_EQ(out.str(),
              "> PATCH /api/v3/users/7\n"
              "  Authorization: REDACTED\n"
              "  Content-Type: application/json\n"
              "\n"
              "{\"name\":\"Ada\",\"password\":\"REDACTED\"}\n"
              "< HTTP/1.1 200 OK\n"
              "  Set-Cookie: REDACTED\n"
              "  X-Request-Id: r1\n"
              "\n"
              "{\"access_token\":\"REDACTED\",\"token_type\":\"bearer\"}\n");
    EXPECT_EQ(stub->requests()[0].body, R"({"password":"p","name":"Ada"})");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer secret");
}

TEST(Debug, BodiesThatAreNotObjectsPrintAsSentAndStreamsStayReplayable) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("POST", "/x").reply(503, "<html>busy</html>").reply(200, "[1,2]");
    std::ostringstream out;
    test::FakeTime time;
    auto debug = std::make_shared<debugTransport>(stub, true, out);
    retryTransport retry(debug, time.config());
    http::Request request;
    request.method = "POST";
    request.url = "https://tenant.test/x";
    request.headers.set("Idempotency-Key", "k");
    request.body = http::Body::FromStream(
        [] {
            auto done = std::make_shared<bool>(false);
            return core::Result<http::BodyProducer>(
                [done](char* buf, std::size_t) -> core::Result<std::size_t> {
                    if (std::exchange(*done, true))
                        return std::size_t{0};
                    std::copy_n("[true]", 6, buf);
                    return std::size_t{6};
                });
        },
        6);
    ASSERT_TRUE(retry.RoundTrip(request));
    auto seen = stub->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, "[true]");
    EXPECT_EQ(seen[1].body, "[true]");
    auto text = out.str();
    EXPECT_THAT(text, ::testing::HasSubstr("\n[true]\n< HTTP/1.1 503 Service Unavailable\n"))
        << text;
    EXPECT_THAT(text, ::testing::HasSubstr("\n<html>busy</html>\n")) << text;
    EXPECT_TRUE(text.ends_with("\n[1,2]\n")) << text;
}

TEST(Debug, BodyThatBreaksOffFailsTheAttemptAsANetworkError) {
    auto broken = [](http::Request&) -> core::Result<http::Response> {
        auto response = testsupport::MakeResponse(200, R"({"id")");
        response.bodyError = core::Error("unexpected EOF");
        return response;
    };
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/users/me").handle(broken).reply(200, R"({"id":1})").handle(broken);
    test::FakeTime time;
    std::ostringstream out;
    Options options;
    options.Debug = true;
    options.DebugOut = &out;
    auto retrying = test::StubClient(stub, time, options);
    auto got = retrying.GetCurrentUser(core::Context::Background());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, R"({"id":1})");
    EXPECT_THAT(out.str(), ::testing::HasSubstr("\n{\"id\"\n")) << out.str();

    options.MaxRetries = kNoRetries;
    auto once = test::StubClient(stub, time, options);
    auto failed = once.GetCurrentUser(core::Context::Background());
    ASSERT_FALSE(failed);
    EXPECT_NE(core::As<apierr::NetworkError>(failed.error()), nullptr);
    EXPECT_EQ(failed.error().text(),
              "network error: Get \"https://tenant.test/api/v3/users/me\": debug: read response "
              "body: unexpected EOF");
}

TEST(Debug, NoDiagnosticsLayerWithoutTheFlags) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/users/me").reply(200, "{}");
    test::FakeTime time;
    std::ostringstream out;
    Options options;
    options.DebugOut = &out;
    auto client = test::StubClient(stub, time, options);
    ASSERT_TRUE(client.GetCurrentUser(core::Context::Background()));
    EXPECT_EQ(out.str(), "");
}

TEST(Debug, WriteHeadersSortsAndRedactsWithoutTouchingTheInput) {
    http::Headers headers;
    headers.add("x-b", "2");
    headers.add("Cookie", "session=1");
    headers.add("x-a", "1");
    headers.add("X-B", "3");
    std::ostringstream out;
    writeHeaders(out, headers);
    EXPECT_EQ(out.str(), "  Cookie: REDACTED\n  X-A: 1\n  X-B: 2\n  X-B: 3\n");
    EXPECT_EQ(headers.get("Cookie"), "session=1");
}

}  // namespace
}  // namespace shelvora::client
