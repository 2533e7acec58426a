/*
 * Drives a running authorization server over HTTP through registration, authorization, token
 * exchange, refresh and revocation, including the refusals at each step. A typical case registers
 * a client, takes a code from the approval redirect and exchanges it for tokens. Token state is
 * then also read straight from the server object, which sees the same grants as the HTTP routes.
 * Expiry is tested by moving the fixture's clock, not by waiting. A case that needs other options
 * calls startWith before it registers anything, because that replaces the server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "oauth_test_support.hpp"

namespace shelvora::tenantsim::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using OAuthFlow = OAuthFixture;

TEST_F(OAuthFlow, MetadataDocumentsDescribeThisOrigin) {
    auto as = client().Get("/.well-known/oauth-authorization-server");
    ASSERT_TRUE(as);
    ASSERT_EQ(as->status, 200);
    const json meta = json::parse(as->body);
    // The expected URLs are built from issuer(), the origin of the running test server, so no
    // address is fixed here.
    EXPECT_EQ(meta["issuer"], issuer());
    EXPECT_EQ(meta["authorization_endpoint"], issuer() + "/oauth/authorize");
    EXPECT_EQ(meta["token_endpoint"], issuer() + "/oauth/token");
    EXPECT_EQ(meta["registration_endpoint"], issuer() + "/oauth/register");
    EXPECT_EQ(meta["revocation_endpoint"], issuer() + "/oauth/revoke");
    // These lists are compared whole, so an extra supported value fails the test just as a missing
    // one does.
    EXPECT_EQ(meta["response_types_supported"], json({"code"}));
    EXPECT_EQ(meta["code_challenge_methods_supported"], json({"S256"}));
    EXPECT_EQ(meta["token_endpoint_auth_methods_supported"], json({"none"}));
    EXPECT_EQ(meta["authorization_response_iss_parameter_supported"], true);
    // Six is the number of scopes in kAllScopes; adding a scope means changing both.
    EXPECT_EQ(meta["scopes_supported"].size(), 6u);

    // The resource's own path, /api/v3, follows the well-known name, which is how RFC 9728 places
    // metadata for a resource identifier that has a path.
    auto prm = client().Get("/.well-known/oauth-protected-resource/api/v3");
    ASSERT_TRUE(prm);
    ASSERT_EQ(prm->status, 200);
    const json resourceMeta = json::parse(prm->body);
    EXPECT_EQ(resourceMeta["resource"], resource());
    EXPECT_EQ(resourceMeta["authorization_servers"], json({issuer()}));
    EXPECT_EQ(resourceMeta["bearer_methods_supported"], json({"header"}));
}

TEST_F(OAuthFlow, CodeExchangeRefreshRotationAndRevocation) {
    const json registered =
        registerClient({{"client_name", "Shelvora CLI"},
                        {"grant_types", {"authorization_code", "refresh_token"}},
                        {"redirect_uris", {kRegisteredRedirect}},
                        {"response_types", {"code"}},
                        {"scope", kAllScopes},
                        {"token_endpoint_auth_method", "none"}});
    const std::string clientId = registered["client_id"];
    EXPECT_FALSE(clientId.empty());
    EXPECT_EQ(registered["scope"], kAllScopes);
    EXPECT_EQ(registered["token_endpoint_auth_method"], "none");
    EXPECT_TRUE(registered["client_id_issued_at"].is_number_integer());

    // The registered URI has no port; the request's listener port is accepted anyway.
    auto approval = authorize(clientId);
    ASSERT_EQ(approval->status, 302) << approval->body;
    const std::string location = approval->get_header_value("Location");
    // The trailing ? shows that the answer went to exactly the URI in the request, port included,
    // and that the parameters travel in the query.
    EXPECT_TRUE(location.starts_with(std::string(kRedirect) + "?")) << location;
    const FormFields callback = redirectQuery(approval);
    EXPECT_EQ(field(callback, "state"), "st-123");
    EXPECT_EQ(field(callback, "iss"), issuer());
    const std::string code = field(callback, "code");
    ASSERT_FALSE(code.empty());

    auto tokens = exchangeCode(clientId, code);
    ASSERT_EQ(tokens->status, 200) << tokens->body;
    EXPECT_EQ(tokens->get_header_value("Cache-Control"), "no-store");
    const json first = json::parse(tokens->body);
    EXPECT_EQ(first["token_type"], "Bearer");
    EXPECT_EQ(first["expires_in"], 3600);
    EXPECT_EQ(first["scope"], kAllScopes);
    const std::string access1 = first["access_token"];
    const std::string refresh1 = first["refresh_token"];

    // The user is the one the fixture's approvingUser returns, with an empty scope list. The six
    // scopes seen here must therefore come from the grant and not from the user.
    const TokenCheck check = auth_->checkAccessToken(access1);
    EXPECT_EQ(check.verdict, TokenVerdict::Valid);
    EXPECT_EQ(check.principal.email, "ada@example.test");
    EXPECT_EQ(check.principal.role, "librarian");
    EXPECT_EQ(check.principal.scopes.size(), 6u);

    auto rotated = refresh(clientId, refresh1);
    ASSERT_EQ(rotated->status, 200) << rotated->body;
    const json second = json::parse(rotated->body);
    const std::string refresh2 = second["refresh_token"];
    const std::string access2 = second["access_token"];
    // Both tokens have to change on a refresh; handing back the old refresh token would make the
    // replay check below meaningless.
    EXPECT_NE(refresh2, refresh1);
    EXPECT_NE(access2, access1);

    // The rotated-out refresh token is dead; its successor still works.
    auto replay = refresh(clientId, refresh1);
    EXPECT_EQ(replay->status, 400);
    EXPECT_EQ(errorOf(replay), "invalid_grant");
    auto again = refresh(clientId, refresh2);
    ASSERT_EQ(again->status, 200) << again->body;
    const json third = json::parse(again->body);

    // Revoking the live refresh token ends the whole grant, access tokens included.
    auto revoked = revoke(clientId, third["refresh_token"]);
    EXPECT_EQ(revoked->status, 200);
    EXPECT_EQ(auth_->checkAccessToken(third["access_token"].get<std::string>()).verdict,
              TokenVerdict::Unknown);
    // access1 comes from the first exchange, two rotations before the token that was revoked. It
    // can only die here if the server keeps later tokens tied to the grant they descend from.
    EXPECT_EQ(auth_->checkAccessToken(access1).verdict, TokenVerdict::Unknown);
    EXPECT_EQ(errorOf(refresh(clientId, third["refresh_token"])), "invalid_grant");

    // Unknown tokens revoke successfully (RFC 7009); another client's tokens are not its to end.
    EXPECT_EQ(revoke(clientId, "no-such-token")->status, 200);
    const std::string other = registerCli();
    // The earlier grant is gone, so a new code is needed to get a live token. The registration
    // itself outlasts the revocation, and the same clientId still works.
    auto live = json::parse(exchangeCode(clientId, freshCode(clientId))->body);
    auto foreign = revoke(other, live["refresh_token"]);
    EXPECT_EQ(foreign->status, 400);
    // A 400 alone would not prove that the token was left alone, so the owner refreshes with it
    // once more.
    EXPECT_EQ(refresh(clientId, live["refresh_token"])->status, 200);
}

TEST_F(OAuthFlow, ReusedCodeIsRefusedAndRevokesItsTokens) {
    const std::string clientId = registerCli();
    const std::string code = freshCode(clientId);
    auto tokens = exchangeCode(clientId, code);
    ASSERT_EQ(tokens->status, 200);
    const json issued = json::parse(tokens->body);

    // A code presented twice may have been copied, and the server cannot tell which holder is the
    // right one. Refusing the second exchange is therefore not enough: the access and refresh
    // tokens from the first one must stop working too.
    auto reuse = exchangeCode(clientId, code);
    EXPECT_EQ(reuse->status, 400);
    EXPECT_EQ(errorOf(reuse), "invalid_grant");
    EXPECT_EQ(auth_->checkAccessToken(issued["access_token"].get<std::string>()).verdict,
              TokenVerdict::Unknown);
    EXPECT_EQ(errorOf(refresh(clientId, issued["refresh_token"])), "invalid_grant");
}

TEST_F(OAuthFlow, ConcurrentRefreshesWithOneTokenRotateItOnce) {
    const std::string clientId = registerCli();
    const std::string refreshToken =
        json::parse(exchangeCode(clientId, freshCode(clientId))->body)["refresh_token"];
    // Eight threads update these counters, so they must be atomic. The threads only count, and the
    // assertions run on the main thread after the joins.
    std::atomic<int> succeeded = 0, refused = 0;
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        // Capturing by reference is fine because the threads are joined before these locals go out
        // of scope. Each refresh call creates its own HTTP client, so the racers share no
        // connection.
        racers.emplace_back([&] {
            auto res = refresh(clientId, refreshToken);
            // A request that got no response has an empty res and is counted in neither total, so
            // it shows up below as a sum under eight.
            if (res && res->status == 200)
                ++succeeded;
            else if (res && errorOf(res) == "invalid_grant")
                ++refused;
        });
    }
    for (auto& racer : racers)
        racer.join();
    // One success and seven refusals account for all eight requests. If the server looked up the
    // token and retired it in two separate steps, two racers could both pass the lookup and
    // succeed would exceed one.
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(refused, 7);
}

TEST_F(OAuthFlow, AccessTokensExpireAfterTheirLifetime) {
    const std::string clientId = registerCli();
    auto tokens = exchangeCode(clientId, freshCode(clientId));
    const std::string access = json::parse(tokens->body)["access_token"];
    // The lifetime is 3600 seconds, the expires_in of the exchange test. At 3599 the token is
    // still valid; one more second reaches the limit, and a token exactly at its limit already
    // counts as expired. Real time keeps running on top of the skew, so the second check can only
    // land at or after 3600.
    advance(3599s);
    EXPECT_EQ(auth_->checkAccessToken(access).verdict, TokenVerdict::Valid);
    advance(1s);
    const TokenCheck expired = auth_->checkAccessToken(access);
    EXPECT_EQ(expired.verdict, TokenVerdict::Expired);
    // An expired token is still recognised and gets a verdict of its own, different from that of a
    // string the server never issued.
    EXPECT_EQ(auth_->checkAccessToken("garbage").verdict, TokenVerdict::Unknown);
}

TEST_F(OAuthFlow, CodesLiveSixtySeconds) {
    const std::string clientId = registerCli();
    const std::string code = freshCode(clientId);
    // One second past the sixty a code lives. The code is unused, so only its age can cause the
    // refusal.
    advance(61s);
    auto late = exchangeCode(clientId, code);
    EXPECT_EQ(late->status, 400);
    EXPECT_EQ(errorOf(late), "invalid_grant");
}

TEST_F(OAuthFlow, TokenRequestRefusals) {
    const std::string clientId = registerCli();
    // One altered token request. The overrides replace form fields of an otherwise valid exchange,
    // and an empty value removes the field.
    struct Case {
        const char* name;
        std::map<std::string, std::string> overrides;
        int status;
        const char* error;
    };
    // The long wrong verifier is well formed, so it fails only when compared with the challenge
    // and gives invalid_grant, while "short" fails the format check and gives invalid_request. The
    // port may differ from the registered URI at authorization, but the exchange must repeat the
    // redirect URI used there, so port 1 instead of 54321 is refused.
    const std::vector<Case> cases = {
        {"wrong verifier",
         {{"code_verifier", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
         400,
         "invalid_grant"},
        {"verifier too short", {{"code_verifier", "short"}}, 400, "invalid_request"},
        {"missing verifier", {{"code_verifier", ""}}, 400, "invalid_request"},
        {"other redirect port",
         {{"redirect_uri", "http://127.0.0.1:1/callback"}},
         400,
         "invalid_grant"},
        {"other resource",
         {{"resource", "https://elsewhere.example/api/v3"}},
         400,
         "invalid_target"},
        {"missing resource", {{"resource", ""}}, 400, "invalid_request"},
        {"unknown client", {{"client_id", "nobody"}}, 401, "invalid_client"},
        {"unsupported grant", {{"grant_type", "password"}}, 400, "unsupported_grant_type"},
        {"unknown code", {{"code", "not-a-code"}}, 400, "invalid_grant"},
    };
    for (const Case& c : cases) {
        // Each case gets its own code. With a shared one, a case could fail because an earlier
        // request had used up the code and not because of its override.
        auto res = exchangeCode(clientId, freshCode(clientId), c.overrides);
        EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
        EXPECT_EQ(errorOf(res), c.error) << c.name;
        // Refusals must not be cached either, so the header is checked on errors as well as on
        // issued tokens.
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << c.name;
    }

    // The token endpoint takes form-encoded bodies; a JSON body is refused even though its grant
    // type is a known one.
    auto asJson = client().Post("/oauth/token", json({{"grant_type", "authorization_code"}}).dump(),
                                "application/json");
    EXPECT_EQ(asJson->status, 400);
    EXPECT_EQ(errorOf(asJson), "invalid_request");

    auto noRefreshToken = token({{"grant_type", "refresh_token"}, {"client_id", clientId}});
    EXPECT_EQ(errorOf(noRefreshToken), "invalid_request");

    // The body is written by hand because token() takes a map, which cannot hold grant_type twice.
    // The server must refuse the repeat and not pick one of the two values.
    auto repeated = client().Post("/oauth/token",
                                  "grant_type=refresh_token&grant_type=authorization_code"
                                  "&client_id=" +
                                      UrlEncode(clientId) + "&refresh_token=x",
                                  "application/x-www-form-urlencoded");
    EXPECT_EQ(errorOf(repeated), "invalid_request");
    EXPECT_THAT(repeated->body, ::testing::HasSubstr("grant_type repeated"));

    // Tokens are only asked for by POST, so GET gets 405 and not a missing-page answer.
    auto get = client().Get("/oauth/token");
    EXPECT_EQ(get->status, 405);
}

TEST_F(OAuthFlow, AuthorizeErrorsBeforeTheRedirectIsTrustedStayOnTheServer) {
    const std::string clientId = registerCli();
    // Each case leaves the server without a confirmed client and redirect pair: the client is
    // unknown or missing, or the URI is missing or differs from the registered one in path, host
    // or scheme. Only the port may vary. Redirecting would send the browser to an address nobody
    // registered.
    const std::vector<std::map<std::string, std::string>> cases = {
        {{"client_id", "nobody"}},
        {{"client_id", ""}},
        {{"redirect_uri", ""}},
        {{"redirect_uri", "http://127.0.0.1:54321/elsewhere"}},
        {{"redirect_uri", "http://evil.example:54321/callback"}},
        {{"redirect_uri", "https://127.0.0.1:54321/callback"}},
    };
    for (const auto& overrides : cases) {
        auto res = authorize(clientId, overrides);
        // Each map holds exactly one override, so its first entry names the case in the message.
        EXPECT_EQ(res->status, 400) << overrides.begin()->first << "=" << overrides.begin()->second;
        EXPECT_FALSE(res->has_header("Location"));
        EXPECT_THAT(res->body, ::testing::HasSubstr("Authorization failed"));
    }
}

TEST_F(OAuthFlow, AuthorizeErrorsAfterTheRedirectIsTrustedGoBackToTheClient) {
    const std::string clientId = registerCli();
    // One altered authorization request and the error code the redirect must carry.
    struct Case {
        std::map<std::string, std::string> overrides;
        const char* error;
    };
    // Client and redirect URI stay valid in these cases, so the error can go back to the client. A
    // missing code_challenge_method is refused like plain, because RFC 7636 lets an absent method
    // mean plain and this server supports only S256.
    const std::vector<Case> cases = {
        {{{"response_type", "token"}}, "unsupported_response_type"},
        {{{"code_challenge", ""}}, "invalid_request"},
        {{{"code_challenge_method", "plain"}}, "invalid_request"},
        {{{"code_challenge_method", ""}}, "invalid_request"},
        {{{"code_challenge", "too-short"}}, "invalid_request"},
        {{{"resource", "http://127.0.0.1:1/api/v3"}}, "invalid_target"},
        {{{"resource", ""}}, "invalid_request"},
        {{{"scope", "library:read admin:everything"}}, "invalid_scope"},
    };
    for (const Case& c : cases) {
        auto res = authorize(clientId, c.overrides);
        ASSERT_EQ(res->status, 302) << c.error;
        const FormFields q = redirectQuery(res);
        EXPECT_EQ(field(q, "error"), c.error) << c.overrides.begin()->first;
        // Errors carry state and iss just as approvals do, so the client can match them to its
        // request and to the issuer. field() gives an empty string for an absent name, so the code
        // check passes when no code was sent.
        EXPECT_EQ(field(q, "state"), "st-123");
        EXPECT_EQ(field(q, "iss"), issuer());
        EXPECT_EQ(field(q, "code"), "");
    }
}

TEST_F(OAuthFlow, RegistrationRefusals) {
    // Builds metadata that is valid apart from the URI under test, so a refusal can only be about
    // that URI.
    const auto withRedirect = [](const char* uri) {
        return json({{"redirect_uris", {uri}}, {"token_endpoint_auth_method", "none"}});
    };
    for (const char* uri :
         {"https://127.0.0.1/callback", "http://localhost/callback", "http://example.com/callback",
          "http://127.0.0.1/callback#frag", "http://user@127.0.0.1/callback", "http://127.0.0.1",
          "http://127.0.0.1:99999/callback", "http://127.0.0.2/callback"}) {
        const json answer = registerClient(withRedirect(uri), 400);
        EXPECT_EQ(answer["error"], "invalid_redirect_uri") << uri;
    }
    // The IPv6 loopback address is accepted with an explicit port and returned unchanged.
    EXPECT_EQ(registerClient(withRedirect("http://[::1]:8080/cb"), 201)["redirect_uris"],
              json({"http://[::1]:8080/cb"}));

    // The authentication method must be none, the only one the metadata advertises, so a client
    // that wants a secret is refused.
    EXPECT_EQ(registerClient({{"redirect_uris", {kRegisteredRedirect}},
                              {"token_endpoint_auth_method", "client_secret_basic"}},
                             400)["error"],
              "invalid_client_metadata");
    EXPECT_EQ(registerClient({{"redirect_uris", {kRegisteredRedirect}},
                              {"grant_types", {"client_credentials"}}},
                             400)["error"],
              "invalid_client_metadata");
    // A plain string where an array belongs is reported as a redirect URI error, not as a general
    // metadata error.
    EXPECT_EQ(registerClient({{"redirect_uris", "http://127.0.0.1/callback"}}, 400)["error"],
              "invalid_redirect_uri");

    auto notJson =
        client().Post("/oauth/register", "redirect_uris=x", "application/x-www-form-urlencoded");
    EXPECT_EQ(notJson->status, 400);
    EXPECT_EQ(errorOf(notJson), "invalid_client_metadata");
}

TEST_F(OAuthFlow, GrantedScopeIsConfigurable) {
    AuthorizationServer::Options options;
    options.grantedScope = "library:read users:read";
    // Replaces the default server from SetUp, so it has to come before the registration; a client
    // known to the old server means nothing to the new one.
    startWith(std::move(options));
    const json registered =
        registerClient({{"redirect_uris", {kRegisteredRedirect}}, {"scope", kAllScopes}});
    // Asking for more than the server grants does not fail the registration. The six requested
    // scopes are cut down to the two configured ones, and the response tells the client so.
    EXPECT_EQ(registered["scope"], "library:read users:read");

    // Asking the authorization endpoint for more than was granted is refused.
    auto res = authorize(registered["client_id"]);
    EXPECT_EQ(field(redirectQuery(res), "error"), "invalid_scope");
    // A subset of the granted scopes is fine, and the token then carries the one scope asked for,
    // not both that the client holds.
    auto narrow = authorize(registered["client_id"], {{"scope", "library:read"}});
    const std::string code = field(redirectQuery(narrow), "code");
    auto tokens = exchangeCode(registered["client_id"], code);
    ASSERT_EQ(tokens->status, 200) << tokens->body;
    EXPECT_EQ(json::parse(tokens->body)["scope"], "library:read");
}

TEST_F(OAuthFlow, ConsentPageApprovesOrDenies) {
    AuthorizationServer::Options options;
    // With consent on, authorize answers 200 with a page in place of the redirect, and the code
    // only comes after a decision has been posted.
    options.consent = true;
    startWith(std::move(options));
    const std::string clientId = registerCli();

    // Reads the request id out of the page's form: it finds the marker, skips past it and takes
    // the text up to the next quote, so value="abc" gives abc. The marker must match the page's
    // markup exactly, including the missing quotes around request.
    const auto requestIdOf = [](const std::string& page) {
        const std::string marker = "name=request value=\"";
        const auto at = page.find(marker);
        EXPECT_NE(at, std::string::npos) << page;
        const auto start = at + marker.size();
        return page.substr(start, page.find('"', start) - start);
    };
    // Posts what the page's form would send. The id is URL-encoded because it is put into the body
    // by hand.
    const auto decide = [&](const std::string& id, const char* decision) {
        return client().Post("/oauth/authorize",
                             "request=" + UrlEncode(id) + "&decision=" + decision,
                             "application/x-www-form-urlencoded");
    };

    auto page = authorize(clientId);
    ASSERT_EQ(page->status, 200);
    EXPECT_THAT(page->body, ::testing::HasSubstr("Shelvora CLI"));
    // DENY keeps browsers from showing the page inside a frame, where a user could be led to click
    // approve without seeing what it belongs to.
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    const std::string denyId = requestIdOf(page->body);
    auto denied = decide(denyId, "deny");
    ASSERT_EQ(denied->status, 302);
    EXPECT_EQ(field(redirectQuery(denied), "error"), "access_denied");
    EXPECT_EQ(field(redirectQuery(denied), "state"), "st-123");
    EXPECT_EQ(field(redirectQuery(denied), "iss"), issuer());
    EXPECT_EQ(decide(denyId, "approve")->status, 400);  // a decision is taken once

    // The denied id is used up, so approval needs a new authorization request with an id of its
    // own.
    auto approved = decide(requestIdOf(authorize(clientId)->body), "approve");
    ASSERT_EQ(approved->status, 302);
    const std::string code = field(redirectQuery(approved), "code");
    EXPECT_EQ(exchangeCode(clientId, code)->status, 200);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
