/*
 * Checks the options that make the authorization server depart from its normal behaviour, such as
 * a missing or foreign iss, a refused registration or absent metadata. Each case fills in Options,
 * restarts the server through startWith and only then registers a client, since clients, codes and
 * the issuer belong to the server that is running. Where a switch should leave the rest of the
 * flow intact, the case goes on to a token exchange to show it.
 */
#include <gtest/gtest.h>

#include "oauth_test_support.hpp"

namespace shelvora::tenantsim::testing {
namespace {

using nlohmann::json;
using OAuthSwitches = OAuthFixture;
using Iss = AuthorizationServer::Options::CallbackIss;

// The `iss` of the approval redirect and of an error redirect, for each setting.
TEST_F(OAuthSwitches, CallbackIssCanBeLeftOutOrForeign) {
    // One setting of the switch and what both redirects must then show.
    struct Case {
        Iss mode;
        bool present;
        std::string want;  // for a present iss; empty: this server's issuer
    };
    // The .invalid top-level domain is reserved, so the foreign issuer can never be a real server.
    const Case cases[] = {{Iss::Send, true, ""},
                          {Iss::Omit, false, ""},
                          {Iss::Foreign, true, "https://issuer.invalid"}};
    for (const Case& c : cases) {
        AuthorizationServer::Options options;
        options.callbackIss = c.mode;
        startWith(std::move(options));
        const std::string clientId = registerCli();
        // Read after startWith, because issuer() gives the origin of the server now running, which
        // was replaced for this case.
        const std::string want = c.want.empty() ? issuer() : c.want;
        // The first request is approved and the second fails on its response type, so one loop
        // body covers both kinds of redirect. The results are bound by reference because
        // httplib::Result cannot be copied.
        for (const auto& res :
             {authorize(clientId), authorize(clientId, {{"response_type", "token"}})}) {
            ASSERT_EQ(res->status, 302) << res->body;
            const FormFields q = redirectQuery(res);
            EXPECT_EQ(q.count("iss") == 1, c.present) << res->get_header_value("Location");
            if (c.present) {
                EXPECT_EQ(field(q, "iss"), want);
            }
            EXPECT_EQ(field(q, "state"), "st-123");
        }
    }
}

TEST_F(OAuthSwitches, MetadataCanDenyTheIssParameter) {
    AuthorizationServer::Options options;
    options.advertiseIss = false;
    startWith(std::move(options));
    auto as = client().Get("/.well-known/oauth-authorization-server");
    ASSERT_EQ(as->status, 200);
    // The field must be present and false. A missing one would read as null, which does not equal
    // false, and the test would fail.
    EXPECT_EQ(json::parse(as->body)["authorization_response_iss_parameter_supported"], false);
}

TEST_F(OAuthSwitches, RegistrationCanBeRefusedWithAnUpgradeLink) {
    AuthorizationServer::Options options;
    options.registrationUpgradeUrl = "https://tenant.example/billing";
    startWith(std::move(options));
    // The metadata is valid, so the 403 comes from the switch alone. registerClient itself checks
    // the status passed as its last argument.
    const json answer = registerClient(
        {{"redirect_uris", {kRegisteredRedirect}}, {"token_endpoint_auth_method", "none"}}, 403);
    EXPECT_EQ(answer["error"], "access_denied");
    EXPECT_FALSE(answer["error_description"].get<std::string>().empty());
    EXPECT_EQ(answer["upgrade_url"], "https://tenant.example/billing");
}

TEST_F(OAuthSwitches, RegistrationCanLeaveOutTheGrantedScope) {
    AuthorizationServer::Options options;
    options.omitGrantedScope = true;
    startWith(std::move(options));
    // No scope is asked for either, so the client learns its scopes from neither its request nor
    // the answer.
    const json registered = registerClient({{"redirect_uris", {kRegisteredRedirect}}});
    EXPECT_FALSE(registered.contains("scope"));
    // The client still holds every grantable scope.
    const std::string code = freshCode(registered["client_id"]);
    auto tokens = exchangeCode(registered["client_id"], code);
    ASSERT_EQ(tokens->status, 200) << tokens->body;
    EXPECT_EQ(json::parse(tokens->body)["scope"], kAllScopes);
}

TEST_F(OAuthSwitches, WithoutMetadataRegistrationIsAtTheFallbackPath) {
    AuthorizationServer::Options options;
    options.withoutMetadata = true;
    startWith(std::move(options));
    EXPECT_EQ(client().Get("/.well-known/oauth-authorization-server")->status, 404);
    // Posted by hand because registerClient always uses /oauth/register, while this mode is tested
    // at /oauth/clients. The authorization and token paths stay the same, so the usual helpers
    // finish the flow.
    auto registered =
        client().Post("/oauth/clients", json({{"redirect_uris", {kRegisteredRedirect}}}).dump(),
                      "application/json");
    ASSERT_EQ(registered->status, 201) << registered->body;
    const std::string clientId = json::parse(registered->body)["client_id"];
    auto tokens = exchangeCode(clientId, freshCode(clientId));
    EXPECT_EQ(tokens->status, 200) << tokens->body;
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
