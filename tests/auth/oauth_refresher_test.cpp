#include "auth/oauth_refresher.hpp"

#include "auth/errors.hpp"
#include "oauth/token.hpp"
#include "oauth_stub.hpp"
#include "support/form.hpp"

namespace shelvora::auth::testing {
namespace {

using testsupport::FormValue;
using testsupport::FormValues;

class OAuthRefresherTest : public StubbedAuthorizationServer {
  protected:
    // The base SetUp has to run too, since it empties the discovery cache.
    void SetUp() override {
        StubbedAuthorizationServer::SetUp();
        store_->put("prod", TokenBlob{.V = 1,
                                      .AccessToken = "old-access",
                                      .RefreshToken = "r1",
                                      .Expiry = "2025-03-01T12:00:00Z",
                                      .Issuer = kIssuer,
                                      .ClientID = "cli"});
    }

    // The clock stands still at 1000 hours after the epoch, which is 41 days and 16 hours, or
    // 1970-02-11T16:00:00Z. The stored expiry in 2025 is therefore still ahead, and Refresh
    // exchanges the token all the same.
    std::shared_ptr<oauthSource> source() {
        auto refresher = std::make_shared<oauthRefresher>([this] { return *httpc_; });
        return std::make_shared<oauthSource>(store_, "prod", refresher,
                                             [] { return core::SystemTime{} + 1000h; });
    }

    // Casting to a reference throws std::bad_cast for another credential type, so a wrong type
    // fails the test instead of reading a bad pointer.
    static std::string tokenOf(const CredentialPtr& cred) {
        return dynamic_cast<const expiringBearer&>(*cred).token();
    }
};

TEST_F(OAuthRefresherTest, ExchangesTheStoredRefreshTokenAndStoresTheRotatedOne) {
    serveMetadata();
    stub_->on("POST", "/oauth/token")
        .reply(200, R"({"access_token":"new-access","refresh_token":"r2","expires_in":60})");
    auto cred = source()->Refresh(ctx_);
    ASSERT_TRUE(cred) << cred.error().text();
    EXPECT_EQ(tokenOf(*cred), "new-access");

    auto form = FormValues(stub_->requests().back().body);
    // No protected-resource document is served, yet the form names a resource: the issuer followed
    // by /api/v3.
    EXPECT_EQ(form, (http::Query{{"client_id", {"cli"}},
                                 {"grant_type", {"refresh_token"}},
                                 {"refresh_token", {"r1"}},
                                 {"resource", {"https://tenant.example/api/v3"}}}));
    auto stored = store_->get("prod").value();
    EXPECT_EQ(stored.AccessToken, "new-access");
    EXPECT_EQ(stored.RefreshToken, "r2");
    // The fixed clock's 16:00:00 plus the 60 seconds of expires_in.
    EXPECT_EQ(stored.Expiry, "1970-02-11T16:01:00Z");
    EXPECT_EQ(stored.Issuer, kIssuer);
    EXPECT_EQ(stored.ClientID, "cli");
}

// Another process rotated the refresh token between our read and our request: the server
// answers invalid_grant, and the second attempt reads the keychain again.
TEST_F(OAuthRefresherTest, InvalidGrantIsTriedOnceMoreWithTheStoreReadAgain) {
    serveMetadata();
    stub_->on("POST", "/oauth/token")
        .handle([this](http::Request&) -> core::Result<http::Response> {
            // Runs during the first exchange, after the source has loaded "r1", so only a second
            // load can see "r-other".
            auto rotated = store_->get("prod").value();
            rotated.RefreshToken = "r-other";
            store_->put("prod", rotated);
            return testsupport::MakeResponse(400, R"({"error":"invalid_grant"})");
        })
        .reply(200, R"({"access_token":"second","expires_in":60})");
    auto cred = source()->Refresh(ctx_);
    ASSERT_TRUE(cred) << cred.error().text();
    EXPECT_EQ(tokenOf(*cred), "second");
    auto sent = stub_->requests();
    EXPECT_EQ(FormValue(FormValues(sent.back().body), "refresh_token"), "r-other");
    // The refresh token stays when the answer carries none.
    EXPECT_EQ(store_->get("prod").value().RefreshToken, "r-other");
}

TEST_F(OAuthRefresherTest, TwoInvalidGrantsEndTheRefresh) {
    serveMetadata();
    stub_->on("POST", "/oauth/token")
        .reply(400, R"({"error":"invalid_grant"})")
        .reply(400, R"({"error":"invalid_grant"})");
    auto refused = source()->Refresh(ctx_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(core::Is(refused.error(), oauth::ErrInvalidGrant()));
    // A refused refresh leaves the stored record as it was.
    EXPECT_EQ(store_->get("prod").value().RefreshToken, "r1");

    // Other failures are not tried again.
    stub_->on("POST", "/oauth/token").reply(500, R"({"error":"server_error"})");
    auto failed = source()->Refresh(ctx_);
    ASSERT_FALSE(failed);
    // The text joins the HTTP status and the "error" member of the answer.
    EXPECT_EQ(failed.error().text(), "oauth: token endpoint status 500: server_error");
}

TEST_F(OAuthRefresherTest, TheClientIsBuiltOnlyWhenARefreshNeedsIt) {
    int built = 0;
    // Counts how often the refresher asks for its client: not on construction, and not for
    // IsInvalidGrant.
    oauthRefresher refresher([&] {
        ++built;
        return *httpc_;
    });
    EXPECT_EQ(built, 0);
    // The match follows the error's identity through wrapping. An unrelated error that only has
    // similar text does not count.
    EXPECT_TRUE(refresher.IsInvalidGrant(core::Wrap("refresh", oauth::ErrInvalidGrant())));
    EXPECT_FALSE(refresher.IsInvalidGrant(core::Error("oauth: invalid_grant")));
    serveMetadata();
    stub_->on("POST", "/oauth/token")
        .reply(200, R"({"access_token":"a"})")
        .reply(200, R"({"access_token":"b"})");
    TokenBlob stored{.RefreshToken = "r", .Issuer = kIssuer, .ClientID = "cli"};
    ASSERT_TRUE(refresher.Exchange(ctx_, stored));
    ASSERT_TRUE(refresher.Exchange(ctx_, stored));
    // The second exchange uses the client built for the first.
    EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace shelvora::auth::testing
