/*
 * Checks the debug layer that wraps another HTTP transport and, when switched on, writes each
 * answer's URL, status and body to a stream. A request goes through the layer to the stub, and the
 * answer is printed on its way back to the caller. The stream text is compared in full, so spacing
 * and key order are part of what is tested.
 */
#include "auth/oauth_http.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/stub_transport.hpp"

namespace shelvora::auth {
namespace {

TEST(ASDebug, PrintsAnswersWithEverySecretRedacted) {
    auto stub = std::make_shared<testsupport::StubTransport>();
    stub->on("POST", "/oauth/token")
        .reply(200, R"({"access_token":"AT","refresh_token":"RT","id_token":"IT",)"
                    R"("token_type":"Bearer","expires_in":60})");
    stub->on("POST", "/oauth/register")
        .reply(201,
               R"({"client_id":"cli","registration_access_token":"RAT","client_secret":"CS"})");
    stub->on("GET", "/.well-known/oauth-authorization-server").reply(404, "not json");
    std::ostringstream out;
    asDebug layer(stub, true, out);

    for (auto [method, path] : {std::pair{"POST", "/oauth/token"},
                                {"POST", "/oauth/register"},
                                {"GET", "/.well-known/oauth-authorization-server"}}) {
        http::Request request{.method = method, .url = std::string("https://t.example") + path};
        // This code must not turn up in the output: only answers are printed, never the request
        // body.
        request.body = http::Body::FromBytes("code=SECRET-CODE");
        ASSERT_TRUE(layer.RoundTrip(request));
    }
    // The JSON is written anew with its keys sorted, which is why expires_in moves ahead of
    // id_token. Values such as client_id, token_type and expires_in stay readable, and a body that
    // is not JSON is printed as it came.
    EXPECT_EQ(out.str(),
              "AS < https://t.example/oauth/token 200 OK\n"
              R"({"access_token":"REDACTED","expires_in":60,"id_token":"REDACTED",)"
              R"("refresh_token":"REDACTED","token_type":"Bearer"})"
              "\n"
              "AS < https://t.example/oauth/register 201 Created\n"
              R"({"client_id":"cli","client_secret":"REDACTED",)"
              R"("registration_access_token":"REDACTED"})"
              "\n"
              "AS < https://t.example/.well-known/oauth-authorization-server 404 Not Found\n"
              "not json\n");
}

TEST(ASDebug, SilentWithoutDebugAndFailsOnABrokenBody) {
    auto stub = std::make_shared<testsupport::StubTransport>();
    auto broken = [](http::Request&) -> core::Result<http::Response> {
        auto r = testsupport::MakeResponse(200, R"({"access_token":"A)");
        // The log line below still says "200 OK", so the layer has to find the reason text from
        // the status code.
        r.reason.clear();  // as over HTTP/2
        r.bodyError = core::Error("connection reset");
        return r;
    };
    // One handler for each of the two round trips below.
    stub->on("GET", "/x").handle(broken).handle(broken);
    std::ostringstream out;

    asDebug quiet(stub, false, out);
    http::Request request{.url = "https://t.example/x"};
    auto passed = quiet.RoundTrip(request);
    ASSERT_TRUE(passed);
    // With debug off the layer does not touch the body, so the read error stays inside a
    // successful result. With debug on it must read the body itself, and the same error fails the
    // round trip.
    EXPECT_TRUE(passed->bodyError.has_value());
    EXPECT_EQ(out.str(), "");

    asDebug loud(stub, true, out);
    auto failed = loud.RoundTrip(request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "oauth debug: read response body: connection reset");
    EXPECT_EQ(out.str(), "AS < https://t.example/x 200 OK\n{\"access_token\":\"A\n");
}

}  // namespace
}  // namespace shelvora::auth
