/*
 * Runs logout against a scripted authorization server and an in-memory token store. The tests put
 * a record under "prod" or leave it absent, log out, and check two separate outcomes: the optional
 * error from revoking and the optional error from deleting. They then look at what the store still
 * holds and which requests were sent.
 */
#include "auth/logout.hpp"

#include <sstream>

#include "oauth_stub.hpp"
#include "support/form.hpp"

namespace shelvora::auth::testing {
namespace {

class LogoutTest : public StubbedAuthorizationServer {
  protected:
    LogoutResult logoutNow() {
        LogoutOptions options;
        options.HTTPClient = httpc_;
        return logout(ctx_, *store_, "prod", out_, options);
    }
    // A record that can be revoked: it names issuer and client as well as the tokens. Tokens alone
    // are not enough, as the next test but one shows.
    TokenBlob oauthRecord() const {
        return {.V = 1,
                .AccessToken = "at",
                .RefreshToken = "rt",
                .Issuer = kIssuer,
                .ClientID = "cli"};
    }
    std::ostringstream out_;
};

TEST_F(LogoutTest, RevokesTheRefreshTokenAndDeletesTheRecord) {
    store_->put("prod", oauthRecord());
    serveMetadata();
    stub_->on("POST", "/oauth/revoke").reply(200);
    auto result = logoutNow();
    EXPECT_FALSE(result.Revocation);
    EXPECT_FALSE(result.Deletion);
    EXPECT_FALSE(store_->get("prod"));
    // The whole form is compared, so an extra field would fail the test. The token sent is the
    // refresh token "rt", not the access token "at".
    EXPECT_EQ(testsupport::FormValues(stub_->requests().back().body),
              (http::Query{{"client_id", {"cli"}}, {"token", {"rt"}}}));
}

TEST_F(LogoutTest, NothingToRevokeMeansNoRequest) {
    // No record at all, a username and password login, and tokens without issuer or client id.
    for (const auto& record :
         {std::optional<TokenBlob>(),
          std::optional(TokenBlob{.V = 1, .Username = "u", .Password = "p"}),
          std::optional(TokenBlob{.V = 1, .AccessToken = "at", .RefreshToken = "rt"})}) {
        if (record)
            store_->put("prod", *record);
        auto result = logoutNow();
        EXPECT_FALSE(result.Revocation);
        EXPECT_FALSE(result.Deletion);
        EXPECT_FALSE(store_->get("prod"));
    }
    // Checked after all three rounds. Metadata lookups count too, so even discovery must not
    // start.
    EXPECT_TRUE(stub_->requests().empty());
}

TEST_F(LogoutTest, TheRecordGoesEvenWhenRevocationFails) {
    store_->put("prod", oauthRecord());
    serveMetadata();
    stub_->on("POST", "/oauth/revoke").reply(503);
    auto refused = logoutNow();
    ASSERT_TRUE(refused.Revocation);
    EXPECT_EQ(refused.Revocation->text(), "oauth: revoke status 503");
    EXPECT_FALSE(refused.Deletion);
    EXPECT_FALSE(store_->get("prod"));

    // With the record unreadable there is nothing to send, but deletion is still attempted: its
    // own error arrives separately in Deletion.
    store_->loadError = core::Error("keychain locked");
    store_->deleteError = core::Error("keychain still locked");
    auto unreadable = logoutNow();
    ASSERT_TRUE(unreadable.Revocation);
    EXPECT_EQ(unreadable.Revocation->text(),
              "revocation skipped: could not read stored token: keychain locked");
    ASSERT_TRUE(unreadable.Deletion);
    EXPECT_EQ(unreadable.Deletion->text(), "keychain still locked");
}

}  // namespace
}  // namespace shelvora::auth::testing
