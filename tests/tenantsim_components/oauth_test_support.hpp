/*
 * Runs an authorization server behind a local HTTP server and supplies the requests a client would
 * send to it. SetUp starts it with default options, and a test may call startWith again for
 * others. The helpers build on each other: registerCli gives a client id, freshCode turns that
 * into a code through authorize, exchangeCode turns the code into tokens, and refresh and revoke
 * work on those. They talk to whichever server is current, so ids, codes and tokens must not be
 * carried across a restart. The clock offset is shared with the server and survives a restart.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "components/common/form.hpp"
#include "components/oauth/authorization_server.hpp"
#include "test_server.hpp"

namespace shelvora::tenantsim::testing {

// The PKCE pair of RFC 7636 Appendix B, so the server's S256 is checked against a known
// answer rather than against itself.
inline constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The unpadded base64url form of the SHA-256 hash of kVerifier. The two constants only work as a
// pair, so change both or neither.
inline constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
// Registered without a port, while kRedirect below adds 54321 to the same address. The difference
// makes the ordinary flow rely on the rule that a loopback client may choose its port at run time.
inline constexpr const char* kRegisteredRedirect = "http://127.0.0.1/callback";
inline constexpr const char* kRedirect = "http://127.0.0.1:54321/callback";
// Tests compare this with the server's scope strings as plain text, so the order of the names
// matters as well as the set.
inline constexpr const char* kAllScopes =
    "library:read library:write users:read users:write tasks:read tasks:write";

// A running authorization server with a clock the test moves forward.
class OAuthFixture : public ::testing::Test {
  protected:
    void SetUp() override { startWith({}); }

    // Replaces the running server. now and approvingUser are set here, overwriting whatever the
    // caller put there. Both must be set before the options are moved away, and the routes are
    // registered before the HTTP server starts to listen.
    void startWith(AuthorizationServer::Options options) {
        // The clock captures its own copy of the shared pointer and not the fixture, so the offset
        // lives as long as the server that reads it.
        auto skew = skew_;
        options.now = [skew] {
            return std::chrono::system_clock::now() + std::chrono::seconds(*skew);
        };
        options.approvingUser = [] { return Principal{"7", "ada@example.test", "librarian", {}}; };
        auth_ = std::make_unique<AuthorizationServer>(std::move(options));
        http_ = std::make_unique<TestServer>();
        auth_->registerRoutes(http_->server);
        http_->start();
    }

    // Adds to the offset, so calls accumulate: 3599s and then 1s makes 3600s. Time also keeps
    // passing normally on top of it.
    void advance(std::chrono::seconds by) { *skew_ += by.count(); }

    std::string issuer() const { return http_->origin(); }
    std::string resource() const { return issuer() + "/api/v3"; }
    httplib::Client client() const { return http_->client(); }

    // Checks the status itself and returns the parsed body. The false argument turns off parse
    // exceptions, so a body that is not JSON gives a discarded value; a request without a response
    // gives null.
    nlohmann::json registerClient(const nlohmann::json& metadata, int expectStatus = 201) {
        auto res = client().Post("/oauth/register", metadata.dump(), "application/json");
        EXPECT_TRUE(res);
        if (!res)
            return {};
        EXPECT_EQ(res->status, expectStatus) << res->body;
        return nlohmann::json::parse(res->body, nullptr, false);
    }

    // If registration fails, client_id is no string, and its conversion here throws and ends the
    // test.
    std::string registerCli() {
        return registerClient({{"client_name", "Shelvora CLI"},
                               {"grant_types", {"authorization_code", "refresh_token"}},
                               {"redirect_uris", {kRegisteredRedirect}},
                               {"response_types", {"code"}},
                               {"scope", kAllScopes},
                               {"token_endpoint_auth_method", "none"}})["client_id"];
    }

    // The authorization request the CLI sends, with `overrides` replacing or (empty value)
    // removing parameters.
    httplib::Result authorize(const std::string& clientId,
                              const std::map<std::string, std::string>& overrides = {}) {
        std::map<std::string, std::string> params = {{"client_id", clientId},
                                                     {"code_challenge", kChallenge},
                                                     {"code_challenge_method", "S256"},
                                                     {"redirect_uri", kRedirect},
                                                     {"resource", resource()},
                                                     {"response_type", "code"},
                                                     {"scope", kAllScopes},
                                                     {"state", "st-123"}};
        // For example, {"scope", ""} sends no scope at all, while {"scope", "library:read"}
        // replaces the default. An empty value can therefore not be sent as such.
        for (const auto& [k, v] : overrides) {
            if (v.empty())
                params.erase(k);
            else
                params[k] = v;
        }
        std::vector<std::pair<std::string, std::string>> fields(params.begin(), params.end());
        // Tests read the status and Location of this response, so the client must not follow the
        // redirect.
        return client().Get(AppendQuery("/oauth/authorize", fields));
    }

    // Takes the part after the first ?, so .../callback?code=a&state=b gives code and state. A
    // missing Location or one without a query gives no fields.
    static FormFields redirectQuery(const httplib::Result& res) {
        const std::string location = res->get_header_value("Location");
        const auto q = location.find('?');
        return q == std::string::npos ? FormFields{} : ParseForm(location.substr(q + 1));
    }

    // An absent field reads as an empty string, so tests use "" for not sent.
    static std::string field(const FormFields& fields, const std::string& name) {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }

    // A failed approval is reported here but does not stop the test; the caller then goes on with
    // an empty code.
    std::string freshCode(const std::string& clientId) {
        auto res = authorize(clientId);
        EXPECT_EQ(res->status, 302) << res->body;
        return field(redirectQuery(res), "code");
    }

    httplib::Result token(const std::map<std::string, std::string>& form) {
        std::vector<std::pair<std::string, std::string>> fields(form.begin(), form.end());
        // AppendQuery puts a ? before the fields, which suits a URL but not a form body, so the
        // first character is dropped.
        std::string body = AppendQuery("", fields).substr(1);
        return client().Post("/oauth/token", body, "application/x-www-form-urlencoded");
    }

    // The verifier and redirect URI must fit the ones authorize used, or the code is refused.
    // Overrides work as in authorize, with an empty value removing the field.
    httplib::Result exchangeCode(const std::string& clientId, const std::string& code,
                                 const std::map<std::string, std::string>& overrides = {}) {
        std::map<std::string, std::string> form = {
            {"client_id", clientId},      {"code", code},
            {"code_verifier", kVerifier}, {"grant_type", "authorization_code"},
            {"redirect_uri", kRedirect},  {"resource", resource()}};
        for (const auto& [k, v] : overrides) {
            if (v.empty())
                form.erase(k);
            else
                form[k] = v;
        }
        return token(form);
    }

    httplib::Result refresh(const std::string& clientId, const std::string& refreshToken) {
        return token({{"client_id", clientId},
                      {"grant_type", "refresh_token"},
                      {"refresh_token", refreshToken},
                      {"resource", resource()}});
    }

    httplib::Result revoke(const std::string& clientId, const std::string& tokenValue) {
        return client().Post("/oauth/revoke",
                             "client_id=" + UrlEncode(clientId) + "&token=" + UrlEncode(tokenValue),
                             "application/x-www-form-urlencoded");
    }

    // Gives an empty string when the body is not a JSON object or has no error. The result must
    // hold a response, which is why the racing refreshes test res before calling this.
    static std::string errorOf(const httplib::Result& res) {
        const auto body = nlohmann::json::parse(res->body, nullptr, false);
        return body.is_object() ? body.value("error", "") : "";
    }

    // Seconds added to the real clock. Atomic because the test changes it while the server's
    // threads may be reading it.
    std::shared_ptr<std::atomic<long>> skew_ = std::make_shared<std::atomic<long>>(0);
    // Declared before http_, so at teardown the HTTP server is destroyed first and the object
    // behind its routes afterwards.
    std::unique_ptr<AuthorizationServer> auth_;
    std::unique_ptr<TestServer> http_;
};

}  // namespace shelvora::tenantsim::testing
