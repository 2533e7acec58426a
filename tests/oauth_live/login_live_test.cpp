/*
 * Takes logins, renewals and logouts through HTTPS against the simulated tenant and checks them
 * from several sides: the record in the token store, the page the loopback server showed and the
 * requests the server received. Each test calls start before it uses issuer, login or api. Request
 * counts add up over the life of one server, so a later expectation includes the requests of
 * earlier steps.
 */
#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "auth/logout.hpp"
#include "oauth/endpoints.hpp"
#include "oauth/token.hpp"
#include "oauth_live/live.hpp"

namespace shelvora::oauth::live {
namespace {

const std::string kDonePage =
    "<!doctype html><meta charset=utf-8><title>Shelvora</title><p>Login complete. You can close "
    "this tab and return to the terminal.</p>";

TEST_F(OAuthLive, DiscoversTheTenantsAuthorizationServer) {
    start();
    HTTPClient httpc(std::make_shared<client::CurlTransport>(env_), 60s);
    // The extra slash must not survive: the expected issuer and the URLs built on it have none.
    auto endpoints = Discover(core::Context::Background(), httpc, issuer() + "/");
    ASSERT_TRUE(endpoints) << endpoints.error().text();
    // The fields are matched by position, so this list follows the order of Endpoints. The outer
    // parentheses keep the macro from splitting at the commas.
    EXPECT_EQ(*endpoints, (Endpoints{issuer(), issuer() + "/oauth/authorize",
                                     issuer() + "/oauth/token", issuer() + "/oauth/register",
                                     issuer() + "/oauth/revoke", issuer() + "/api/v3", true}));
}

// The life of a login: tokens stored, used, renewed before expiry (once for concurrent
// requests) and after the server refused an expired one, then revoked by logout.
TEST_F(OAuthLive, LoginRefreshAndLogout) {
    // A lifetime of one second lets the token really expire on the server within a short sleep
    // further down.
    start([](tenantsim::ServerOptions& o) { o.tokenTtl = std::chrono::seconds(1); });
    auto result = login();
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->Issuer, issuer());
    EXPECT_EQ(browser_->finalPage.status, 200);
    EXPECT_EQ(browser_->finalPage.body, kDonePage);
    EXPECT_EQ(browser_->finalPage.headers.get("Referrer-Policy"), "no-referrer");
    // Without debug, a successful login writes nothing to the output.
    EXPECT_EQ(out_.str(), "");

    auto first = store_->get(kContext).value();
    EXPECT_EQ(first.V, 1);
    EXPECT_EQ(first.Issuer, issuer());
    EXPECT_FALSE(first.AccessToken.empty());
    EXPECT_FALSE(first.RefreshToken.empty());
    EXPECT_FALSE(first.ClientID.empty());
    EXPECT_EQ(requestsTo("POST", "/oauth/register"), 1);

    // An expired stored token is renewed before use, once for two requests sent together.
    auto client = api();
    auto expired = first;
    // Only the stored expiry moves into the past; the tokens stay as they were. The renewal must
    // therefore come from the client reading its record, not from a refusal by the server.
    expired.Expiry = "2001-01-01T00:00:00Z";
    store_->put(kContext, expired);
    // Both calls share one client and so one credential source, which is what lets a single
    // refresh serve them both.
    auto a = std::async(std::launch::async,
                        [&] { return client.GetCurrentUser(core::Context::Background()); });
    auto b = std::async(std::launch::async,
                        [&] { return client.GetCurrentUser(core::Context::Background()); });
    // Waiting for both answers first makes the token request count below final.
    for (auto* me : {&a, &b}) {
        auto body = me->get();
        ASSERT_TRUE(body) << body.error().text();
        EXPECT_EQ(Json::parse(*body)["account"]["subdomain"], "tenantsim");
    }
    EXPECT_EQ(requestsTo("POST", "/oauth/token"), 2);  // the code, then one refresh
    auto second = store_->get(kContext).value();
    // A refresh replaces both tokens, while the client registration carries over.
    EXPECT_NE(second.RefreshToken, first.RefreshToken);
    EXPECT_NE(second.AccessToken, first.AccessToken);
    EXPECT_EQ(second.ClientID, first.ClientID);

    // The server refuses a token that expired on its side; the 401 renews it and the call is
    // sent again.
    auto farFuture = second;
    // The record now claims a long life, so the client has no reason to renew and sends the token
    // as it is.
    farFuture.Expiry = "2200-01-01T00:00:00Z";
    store_->put(kContext, farFuture);
    // 100 ms more than the token's lifetime of one second.
    std::this_thread::sleep_for(1100ms);
    auto again = client.GetCurrentUser(core::Context::Background());
    ASSERT_TRUE(again) << again.error().text();
    // The code exchange, the refresh shared by the two calls, and the renewal after the 401.
    EXPECT_EQ(requestsTo("POST", "/oauth/token"), 3);
    auto third = store_->get(kContext).value();
    EXPECT_NE(third.RefreshToken, second.RefreshToken);

    // Logout revokes the whole grant at the tenant and forgets the record.
    auto out = auth::logout(core::Context::Background(), *store_, kContext, out_,
                            auth::LogoutOptions{.Env = &env_});
    // Both fields hold an error when their step failed, so empty means that the step succeeded.
    EXPECT_FALSE(out.Revocation) << out.Revocation->text();
    EXPECT_FALSE(out.Deletion);
    EXPECT_FALSE(store_->get(kContext));
    EXPECT_EQ(requestsTo("POST", "/oauth/revoke"), 1);
    HTTPClient httpc(std::make_shared<client::CurlTransport>(env_), 60s);
    auto endpoints = Discover(core::Context::Background(), httpc, issuer()).value();
    // Offers the refresh token copied before logout. Its refusal as an invalid grant shows that
    // the tenant ended the grant, beyond the local record being gone.
    auto reused = Exchange(
        core::Context::Background(), httpc, endpoints,
        {"refresh_token", "", "", "", third.RefreshToken, third.ClientID, endpoints.Audience, ""});
    ASSERT_FALSE(reused);
    EXPECT_TRUE(core::Is(reused.error(), ErrInvalidGrant()));
}

// A second login of the same context reuses its client, and --debug output never shows a
// secret.
TEST_F(OAuthLive, SecondLoginReusesTheClientAndDebugOutputHidesSecrets) {
    start();
    ASSERT_TRUE(login());
    const auto first = store_->get(kContext).value();
    auto result = login(/*debug=*/true);
    ASSERT_TRUE(result) << result.error().text();
    const auto second = store_->get(kContext).value();
    EXPECT_EQ(second.ClientID, first.ClientID);
    // The store is kept between the two logins, so one registration has to be enough for both.
    EXPECT_EQ(requestsTo("POST", "/oauth/register"), 1);

    const std::string debug = out_.str();
    EXPECT_THAT(debug, ::testing::HasSubstr("AS < " + issuer() + "/oauth/token 200 OK\n")) << debug;
    // Shows that the token response was printed at all; otherwise the search for secrets below
    // would pass on silence.
    EXPECT_THAT(debug, ::testing::HasSubstr(R"("access_token":"REDACTED")")) << debug;
    for (const auto& secret : {second.AccessToken, second.RefreshToken, first.RefreshToken})
        EXPECT_EQ(debug.find(secret), std::string::npos);
}

// adjust goes to start, and failure is compared with the whole error text.
struct Variant {
    std::string name;
    std::function<void(tenantsim::ServerOptions&)> adjust;
    std::string failure;  // empty: the login succeeds
};

// The authorization server behaving like others do, each login fresh.
TEST_F(OAuthLive, ServersThatDiffer) {
    // With read scopes only, two scopes are granted and the message names the four that are
    // lacking. When the server names no granted scope, the login is accepted.
    const Variant variants[] = {
        {"iss left out", [](auto& o) { o.callbackIss = "omit"; },
         "oauth: callback iss mismatch (RFC 9207)"},
        {"foreign iss", [](auto& o) { o.callbackIss = "foreign"; },
         "oauth: callback iss mismatch (RFC 9207)"},
        {"iss not announced",
         [](auto& o) {
             // The same foreign iss that fails in the case above is accepted here, because
             // noIssSupport is set as well.
             o.callbackIss = "foreign";
             o.noIssSupport = true;
         },
         ""},
        {"registration refused",
         [](auto& o) { o.registrationUpgradeUrl = "https://tenant.example/billing"; },
         "oauth: DCR status 403: access_denied (dynamic client registration needs a higher "
         "plan) \u2014 see https://tenant.example/billing to upgrade"},
        {"read scopes only", [](auto& o) { o.grantedScope = "library:read users:read"; },
         "oauth: authorization server registered this client without required scope(s) "
         "\"library:write users:write tasks:read tasks:write\" (granted: \"library:read "
         "users:read\"); the backend may not support them"},
        {"no granted scope named", [](auto& o) { o.omitGrantedScope = true; }, ""},
        {"no metadata", [](auto& o) { o.noMetadata = true; }, ""},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        // Each variant needs its own server, so the previous one and its directory go before start
        // replaces them. On the first pass there is nothing to release.
        TearDown();
        // A new store keeps a client ID or token of the previous variant from being reused.
        store_ = std::make_shared<testsupport::MemoryTokenStore>();
        start(v.adjust);
        auto result = login();
        if (v.failure.empty()) {
            ASSERT_TRUE(result) << result.error().text();
            EXPECT_TRUE(store_->get(kContext));
            // The stored token works against the API.
            auto me = api().GetCurrentUser(core::Context::Background());
            EXPECT_TRUE(me) << me.error().text();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text(), v.failure);
            // A failed login must leave no record behind.
            EXPECT_FALSE(store_->get(kContext));
        }
    }
}

// Without metadata, registration moves from /oauth/register to /oauth/clients, and the login must
// not even ask for the protected resource document.
TEST_F(OAuthLive, FallbackLayoutRegistersAtOAuthClients) {
    start([](auto& o) { o.noMetadata = true; });
    ASSERT_TRUE(login());
    EXPECT_EQ(requestsTo("POST", "/oauth/clients"), 1);
    EXPECT_EQ(requestsTo("POST", "/oauth/register"), 0);
    EXPECT_EQ(requestsTo("GET", "/.well-known/oauth-protected-resource/api/v3"), 0);
}

TEST_F(OAuthLive, ADeniedConsentShowsTheFailurePage) {
    start([](auto& o) { o.consent = true; });
    // Has to follow start, which creates the browser.
    browser_->deny = true;
    // The visit itself succeeds, since a denial also redirects to the callback. The login fails on
    // the error carried there, and the loopback server answers with its failure page.
    auto refused = login();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "oauth: authorization error: access_denied (server said: \"the user denied the "
              "request\")");
    EXPECT_FALSE(store_->get(kContext));
    EXPECT_EQ(browser_->finalPage.body,
              "<!doctype html><meta charset=utf-8><title>Shelvora</title><p>Login failed. You can "
              "close this tab.</p>");
}

}  // namespace
}  // namespace shelvora::oauth::live
