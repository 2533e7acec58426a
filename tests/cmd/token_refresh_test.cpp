#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "support/stub_transport.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

// A command of an OAuth context renews a token about to expire at the issuer's token endpoint
// and writes the rotated tokens back before the call goes out.
TEST_F(AuthCmdTest, ATokenAboutToExpireIsRenewedAndTheRotatedTokensStored) {
    loggedInAlpha("2024-10-04T00:00:30Z");
    serveMetadata();
    stub->on("POST", "/oauth/token")
        .reply(200, R"({"access_token":"at-2","refresh_token":"rt-2","expires_in":3600})");
    stub->on("GET", "/api/v3/users/me").reply(200, R"({"email":"ann@x"})");
    auto result = run({"whoami"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("User:    ann@x\n"));

    auto exchange = testsupport::FormValues(requestsTo("/oauth/token").at(0).body);
    EXPECT_EQ(exchange, (http::Query{{"client_id", {"cli-0"}},
                                     {"grant_type", {"refresh_token"}},
                                     {"refresh_token", {"rt-0"}},
                                     {"resource", {"https://alpha.example/api/v3"}}}));
    EXPECT_EQ(requestsTo("/users/me").at(0).headers.get("Authorization"), "Bearer at-2");
    auto stored = store->get("alpha").value();
    EXPECT_EQ(stored.AccessToken, "at-2");
    EXPECT_EQ(stored.RefreshToken, "rt-2");
    EXPECT_EQ(stored.ClientID, "cli-0");
    EXPECT_EQ(stored.Issuer, kIssuer);
}

// Another process rotated the refresh token between our read and our exchange: the refused
// exchange is tried once more with what the keychain holds now.
TEST_F(AuthCmdTest, ARefusedRefreshIsRetriedWithTheTokenAnotherProcessStored) {
    loggedInAlpha("2024-10-03T23:00:00Z");
    serveMetadata();
    stub->on("POST", "/oauth/token")
        .handle([this](http::Request&) -> core::Result<http::Response> {
            auto rotated = store->get("alpha").value();
            rotated.RefreshToken = "rt-elsewhere";
            store->put("alpha", rotated);
            return testsupport::MakeResponse(400, R"({"error":"invalid_grant"})");
        })
        .reply(200, R"({"access_token":"at-3","expires_in":60})");
    stub->on("GET", "/api/v3/users/me").reply(200, R"({"email":"ann@x"})");
    auto result = run({"whoami"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    auto exchanges = requestsTo("/oauth/token");
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_THAT(exchanges[1].body, HasSubstr("refresh_token=rt-elsewhere"));
    auto stored = store->get("alpha").value();
    EXPECT_EQ(stored.AccessToken, "at-3");
    EXPECT_EQ(stored.RefreshToken, "rt-elsewhere");  // the answer named no new one
}

}  // namespace
}  // namespace shelvora::testing
