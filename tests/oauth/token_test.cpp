/*
 * Checks the token endpoint calls, Exchange and Revoke, against a stubbed server. Each test sets
 * an answer, makes the call and then compares the recorded form body or the exact error text.
 * Exchange serves both the authorization code and the refresh grant, and the fields set in the
 * request decide what is sent. The failure table separates a refused grant, which callers can
 * recognise as a particular error, from failures that are told apart by their text.
 */
#include "oauth/token.hpp"
#include "fixtures.hpp"

namespace shelvora::oauth::testing {
namespace {

using TokenEndpoint = StubbedServer;

TEST_F(TokenEndpoint, ExchangesACodeAsAPublicClient) {
    stub_->on("POST", "/oauth/token")
        .reply(200, R"({"access_token":"at","refresh_token":"rt","token_type":"Bearer",)"
                    R"("scope":"library:read","expires_in":3600,"id_token":"x"})");
    // The code contains a slash and a plus, so the test fails if either goes out unescaped.
    const ExchangeRequest request{.GrantType = "authorization_code",
                                  .Code = "c/1+2",
                                  .RedirectURI = "http://127.0.0.1:5555/callback",
                                  .CodeVerifier = "verifier",
                                  .ClientID = "cli",
                                  .Resource = "https://t.example/api/v3"};
    auto tokens = Exchange(ctx(), httpc_, endpointsAt("https://t.example"), request);
    ASSERT_TRUE(tokens) << tokens.error().text();
    EXPECT_EQ(tokens->AccessToken, "at");
    EXPECT_EQ(tokens->RefreshToken, "rt");
    EXPECT_EQ(tokens->TokenType, "Bearer");
    EXPECT_EQ(tokens->Scope, "library:read");
    EXPECT_EQ(tokens->ExpiresIn, 3600);

    auto sent = stub_->requests().at(0);
    EXPECT_EQ(sent.url, "https://t.example/oauth/token");
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.headers.get("Accept"), "application/json");
    // A public client has no secret to present; it names itself by client_id in the body.
    EXPECT_FALSE(sent.headers.has("Authorization"));
    // The fields are in alphabetical order. The code c/1+2 becomes c%2F1%2B2, since a bare plus in
    // a form body would be read as a space.
    EXPECT_EQ(sent.body,
              "client_id=cli&code=c%2F1%2B2&code_verifier=verifier&grant_type=authorization_code&"
              "redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback&"
              "resource=https%3A%2F%2Ft.example%2Fapi%2Fv3");
}

TEST_F(TokenEndpoint, RefreshSendsOnlyWhatIsSet) {
    stub_->on("POST", "/oauth/token").reply(200, R"({"access_token":"at2"})");
    const ExchangeRequest request{
        .GrantType = "refresh_token", .RefreshToken = "rt", .ClientID = "cli", .Scope = "a b"};
    auto tokens = Exchange(ctx(), httpc_, endpointsAt("https://t.example"), request);
    ASSERT_TRUE(tokens);
    // The refresh token that was sent is not copied into the result. Empty means that the server
    // issued no new one, and a lifetime of 0 that it named none.
    EXPECT_EQ(tokens->RefreshToken, "");
    EXPECT_EQ(tokens->ExpiresIn, 0);
    EXPECT_EQ(stub_->requests().at(0).body,
              "client_id=cli&grant_type=refresh_token&refresh_token=rt&scope=a+b");
}

TEST_F(TokenEndpoint, Failures) {
    struct Case {
        std::string name;
        std::function<void(testsupport::StubTransport::Stub&)> answer;
        std::string want;  // "invalid_grant": ErrInvalidGrant itself
    };
    // A body that is not JSON yields no error code, so the HTML case ends right after the colon.
    // Status 201 is a failure here even with an access token in the body, unlike in registration.
    // A lifetime given as a string is refused, not converted.
    const Case cases[] = {
        {"invalid grant", [](auto& s) { s.reply(400, R"({"error":"invalid_grant"})"); },
         "invalid_grant"},
        {"html error", [](auto& s) { s.reply(400, "<html>bad</html>"); },
         "oauth: token endpoint status 400: "},
        {"other error", [](auto& s) { s.reply(401, R"({"error":"invalid_client"})"); },
         "oauth: token endpoint status 401: invalid_client"},
        {"created is no success",
         [](auto& s) { s.reply(201, R"({"access_token":"at","error":"odd"})"); },
         "oauth: token endpoint status 201: odd"},
        {"no access token", [](auto& s) { s.reply(200, R"({"token_type":"Bearer"})"); },
         "oauth: token response missing access_token"},
        {"lifetime not a number",
         [](auto& s) { s.reply(200, R"({"access_token":"at","expires_in":"3600"})"); },
         "oauth: token decode: member \"expires_in\" is not an integer"},
        {"broken off",
         [](auto& s) {
             // The body stops in the middle of a string and bodyError holds the cause. The error
             // must name that cause and not the JSON syntax error the cut would give.
             s.handle([](http::Request&) -> core::Result<http::Response> {
                 auto r = testsupport::MakeResponse(200, R"({"access_token":"a)");
                 r.bodyError = core::Error("connection reset");
                 return r;
             });
         },
         "oauth: token decode: connection reset"},
        {"transport", [](auto& s) { s.fail(core::Error("timeout")); },
         "oauth: token request: Post \"https://t.example/oauth/token\": timeout"},
    };
    for (const auto& c : cases) {
        c.answer(stub_->on("POST", "/oauth/token"));
        // Filled by position, so these values depend on the order in which ExchangeRequest
        // declares its fields.
        auto failed = Exchange(ctx(), httpc_, endpointsAt("https://t.example"),
                               {"refresh_token", "", "", "", "rt", "cli", "", ""});
        ASSERT_FALSE(failed) << c.name;
        if (c.want == "invalid_grant") {
            // Compared by identity as well as by text, because callers need to tell a grant that
            // is no longer valid from other failures.
            EXPECT_TRUE(failed.error().sameAs(ErrInvalidGrant()));
            EXPECT_EQ(failed.error().text(), "oauth: invalid_grant");
        } else {
            EXPECT_EQ(failed.error().text(), c.want) << c.name;
        }
    }
}

TEST_F(TokenEndpoint, RevokesARefreshToken) {
    stub_->on("POST", "/oauth/revoke").reply(200);
    ASSERT_TRUE(Revoke(ctx(), httpc_, endpointsAt("https://t.example"), "r t&", "cli"));
    auto sent = stub_->requests().at(0);
    // The space becomes a plus and the ampersand %26; left bare, the ampersand would end the token
    // early.
    EXPECT_EQ(sent.body, "client_id=cli&token=r+t%26");
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(sent.headers.has("Accept"));

    stub_->on("POST", "/oauth/revoke").reply(503, "busy");
    auto refused = Revoke(ctx(), httpc_, endpointsAt("https://t.example"), "rt", "cli");
    ASSERT_FALSE(refused);
    // Only the status is reported; the body "busy" does not appear.
    EXPECT_EQ(refused.error().text(), "oauth: revoke status 503");

    stub_->on("POST", "/oauth/revoke").fail(core::Error("refused"));
    auto unreachable = Revoke(ctx(), httpc_, endpointsAt("https://t.example"), "rt", "cli");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().text(),
              "oauth: revoke: Post \"https://t.example/oauth/revoke\": refused");

    // Without a revocation endpoint there is nothing to send.
    Endpoints none = endpointsAt("https://t.example");
    // An empty endpoint makes Revoke succeed without a request, so the count below stays at the
    // three calls made above.
    none.Revocation.clear();
    EXPECT_TRUE(Revoke(ctx(), httpc_, none, "rt", "cli"));
    EXPECT_EQ(stub_->requests().size(), 3u);
}

}  // namespace
}  // namespace shelvora::oauth::testing
