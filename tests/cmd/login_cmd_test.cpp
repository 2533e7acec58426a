/*
 * Drives login and logout through the command tree, with the authorization server, the tenant's
 * API, the browser callback and the credential store all replaced by the fixture. An OAuth login
 * passes through discovery, client registration, the callback and the token exchange, then stores
 * the tokens, and finally probes /users/me with them. The tests check what each stage leaves
 * behind in the store, the configuration file and the two output streams, above all when a stage
 * fails. Stub answers, callback settings and configuration have to be in place before run is
 * called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "cmd/login.hpp"
#include "platform/local_time.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kUser =
    R"({"id":7,"first_name":"Ann","last_name":"Lee","email":"ann@alpha.example"})";

TEST(DeriveContextName, TakesTheFirstLabelOfTheHost) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"alpha.shelvora.app", "alpha"},        {"https://alpha.shelvora.app/", "alpha"},
        {"http://127.0.0.1:8443", "127"},       {"localhost:8443", "localhost:8443"},
        {".hidden.example", ".hidden.example"}, {"", ""},
    };
    for (const auto& [host, want] : cases)
        EXPECT_EQ(cmd::deriveContextName(host), want) << host;
}

TEST(ChooseContextName, KeepsTheCurrentContextOnlyForItsOwnTenant) {
    struct Case {
        std::string context, host, currentName, currentHost, want;
    };
    // A named context wins over everything, and without a host the current context is used. The
    // host alpha.other.example differs from the current one, yet its own first label also gives
    // "alpha". With nothing to go by the name stays empty.
    const Case cases[] = {
        {"gamma", "beta.example", "alpha", "alpha.example", "gamma"},
        {"", "", "alpha", "alpha.example", "alpha"},
        {"", "alpha.other.example", "alpha", "alpha.example", "alpha"},
        {"", "beta.example", "alpha", "alpha.example", "beta"},
        {"", "beta.example", "", "", "beta"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::chooseContextName(c.context, c.host, c.currentName, c.currentHost), c.want)
            << c.context << "|" << c.host << "|" << c.currentName;
}

// Covers a complete first login, from an empty configuration to the verified identity.
TEST_F(AuthCmdTest, LoginStoresTheTokensRecordsTheMethodAndReportsWhoSignedIn) {
    serveLogin();
    stub->on("GET", "/api/v3/users/me").reply(200, kUser);
    auto result = run({"login", "--host", "alpha.example"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The message shows the expiry in local time, so the expected text comes from the same
    // formatter and the test holds in any time zone. The stored record below keeps the same
    // instant in UTC.
    const std::string expiry = platform::FormatLocalTime(kNow + 3600s);
    EXPECT_EQ(result.out,
              "Logged in to https://alpha.example (context \"alpha\"); token valid "
              "until " +
                  expiry + "\nSigned in as Ann Lee <ann@alpha.example>\n");
    // Progress goes to standard error, which leaves only the result on standard output.
    EXPECT_EQ(result.err, "Verifying identity…\n");
    EXPECT_THAT(callbackPage.body, HasSubstr("Login complete."));
    // The whole record is compared, so the fields not named here, such as the user name and
    // password, must be empty.
    EXPECT_EQ(store->get("alpha"), (auth::TokenBlob{.V = 1,
                                                    .AccessToken = "at-1",
                                                    .RefreshToken = "rt-1",
                                                    .Expiry = "2024-10-04T01:00:00Z",
                                                    .Issuer = kIssuer,
                                                    .ClientID = "cli-1"}));
    // The first context becomes current and remembers how it logged in.
    EXPECT_EQ(harness.readConfig(),
              "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
              "alpha.example\n        auth-method: oauth\n");
    // The probe carried the new token, and was sent once: no retries.
    auto probes = requestsTo("/users/me");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].headers.get("Authorization"), "Bearer at-1");
}

// The identity is passed through rather than rebuilt: 1.50 keeps its trailing zero, which a round
// trip through a double would lose, and the members stay in the order received. The record is only
// indented to fit the surrounding JSON.
TEST_F(AuthCmdTest, LoginJSONCarriesTheIdentityRecordAsSent) {
    serveLogin();
    stub->on("GET", "/api/v3/users/me").reply(200, R"({"id":7,"email":"a@b","score":1.50})");
    auto result = run({"login", "--host", "alpha.example", "-o", "json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, R"({
  "context": "alpha",
  "issuer": "https://alpha.example",
  "token_expiry": "2024-10-04T01:00:00Z",
  "user": {
    "id": 7,
    "email": "a@b",
    "score": 1.50
  },
  "verification": "verified"
}
)");
}

// What the identity check makes of the tenant's answer.
TEST_F(AuthCmdTest, LoginVerificationOutcomes) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        int exitCode;
        std::string errHas;        // in standard error
        std::string verification;  // of the JSON record; empty when the login fails
    };
    // A 403 is a verdict on the token and fails the login. A 500 says nothing about the token, so
    // the login stands with a warning and counts as unverified. A 200 with an unusable body still
    // shows that the token was accepted, hence "verified" together with a warning.
    const Case cases[] = {
        {"refused", 403, R"({"error":{"code":"forbidden","message":"no access"}})", 1,
         "shelvora: logged in but the API rejected the token: ", ""},
        {"server error", 500, "", 0, "warning: could not verify identity (", "unverified"},
        {"not an object", 200, "[1,2]", 0,
         "warning: empty or malformed identity response from /users/me\n", "verified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Discovery results are cached outside a single run. Without clearing them a later case
        // could skip the metadata request that is stubbed again for it below.
        oauth::detail::clearDiscoveryCache();
        // The first case has nothing stored yet.
        static_cast<void>(store->Delete("alpha"));
        serveMetadata();
        stub->on("POST", "/oauth/register").reply(201, R"({"client_id":"cli-1"})");
        stub->on("POST", "/oauth/token").reply(200, R"({"access_token":"at-1","expires_in":60})");
        stub->on("GET", "/api/v3/users/me").reply(c.status, c.body);
        auto result = run({"login", "--host", "alpha.example", "-o", "json"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.errHas));
        // The tokens stay stored either way, so whoami can look at them.
        EXPECT_TRUE(store->get("alpha"));
        // A failed login prints no JSON at all, so there is nothing to parse in that case.
        if (c.verification.empty()) {
            EXPECT_EQ(result.out, "");
            continue;
        }
        auto record = Json::parse(result.out);
        EXPECT_EQ(record["verification"], c.verification);
        // Both remaining cases carry the warning inside the record too, for callers that read only
        // standard output.
        EXPECT_EQ(record.contains("warning"), true);
    }
}

TEST_F(AuthCmdTest, EnvironmentCredentialsSkipTheProbe) {
    // With this variable set, a probe would test the environment's token and say nothing about the
    // one just stored, so none may be sent.
    harness.env().set("SHELVORA_TOKEN", "env-token");
    serveLogin();
    auto result = run({"login", "--host", "alpha.example", "-o", "json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "warning: verification skipped: SHELVORA_TOKEN (or "
              "SHELVORA_USERNAME/SHELVORA_PASSWORD) is set and overrides the stored login token "
              "for API calls, so the just-stored token was not verified\n");
    auto record = Json::parse(result.out);
    // The record keeps its shape when the probe is skipped: the user member is present but null.
    EXPECT_EQ(record["verification"], "unverified");
    EXPECT_TRUE(record["user"].is_null());
    EXPECT_TRUE(requestsTo("/users/me").empty());
}

TEST_F(AuthCmdTest, LoginChoosesItsContext) {
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n");
    // Another tenant gets a context of its own; the current one stays as it was.
    serveLogin(R"({"access_token":"at-1"})", "https://beta.example");
    // The fixture's callback has an issuer setting of its own, so it has to be switched together
    // with the server that serveLogin sets up.
    callbackIssuer = "https://beta.example";
    stub->on("GET", "/api/v3/users/me").reply(200, kUser);
    auto beta = run({"login", "--host", "beta.example"});
    ASSERT_EQ(beta.exitCode, 0) << beta.err;
    EXPECT_THAT(beta.out, StartsWith("Logged in to https://beta.example (context \"beta\")"));
    EXPECT_TRUE(store->get("beta"));
    // Only beta gains an auth-method. Since a current context already exists, the new one does not
    // replace it, unlike in the very first login.
    EXPECT_EQ(harness.readConfig(),
              "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
              "alpha.example\n    beta:\n        host: beta.example\n        auth-method: oauth\n");

    // No context, no host: nothing to log in to.
    configure("version: 1\n");
    // With neither a host nor a current context, no context can be chosen at all. In the next run
    // --context names one, but "gamma" has no entry and so no host, which calls for a different
    // message. Both count as usage errors and exit with 2.
    auto none = run({"login"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "shelvora: no current context; pass --host or --context\n");
    auto noHost = run({"login", "--context", "gamma"});
    EXPECT_EQ(noHost.exitCode, 2);
    EXPECT_EQ(noHost.err, "shelvora: no host; pass --host <acme.shelvora.app>\n");
}

// A context named with --context logs in to its own host, not to the current context's.
TEST_F(AuthCmdTest, ANamedContextKeepsItsOwnHost) {
    // Both contexts exist and alpha is current, so falling back to the current host would send
    // this login to the wrong tenant.
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n    beta:\n        host: beta.example\n");
    serveLogin(R"({"access_token":"at-1"})", "https://beta.example");
    callbackIssuer = "https://beta.example";
    stub->on("GET", "/api/v3/users/me").reply(200, kUser);
    auto result = run({"login", "--context", "beta"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("Logged in to https://beta.example (context \"beta\")"));
    // The issuer in the stored record shows where the tokens came from, which the printed message
    // alone would not prove.
    EXPECT_EQ(store->get("beta")->Issuer, "https://beta.example");
}

// The client is registered before the browser opens, so that answer is needed. No token answer is
// set up, because a denial has to end the login before any code is exchanged.
TEST_F(AuthCmdTest, ADeniedLoginStoresNothing) {
    serveMetadata();
    stub->on("POST", "/oauth/register").reply(201, R"({"client_id":"cli-1"})");
    // These parameters are added to the callback, the way an authorization server reports a
    // refusal.
    callbackExtra = {{"error", {"access_denied"}}, {"error_description", {"the user said no"}}};
    auto result = run({"login", "--host", "alpha.example"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "shelvora: oauth: authorization error: access_denied (server said: \"the user said "
              "no\")\n");
    EXPECT_THAT(callbackPage.body, HasSubstr("Login failed. You can close this tab."));
    // Neither the store nor the configuration may record a login that did not succeed.
    EXPECT_FALSE(store->get("alpha"));
    EXPECT_THAT(harness.readConfig(), ::testing::Not(HasSubstr("auth-method")));
}

TEST_F(AuthCmdTest, DebugOutputNeverShowsATokenOrThePassword) {
    // Three different secrets are used so that each token field is checked by itself.
    serveLogin(R"({"access_token":"secret-at","refresh_token":"secret-rt","expires_in":60,)"
               R"("id_token":"secret-id"})");
    stub->on("GET", "/api/v3/users/me").reply(200, kUser);
    auto result = run({"--debug", "login", "--host", "alpha.example"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // This line proves that debug output was on and covered the token exchange; without it the
    // checks below could pass on an empty log.
    EXPECT_THAT(result.err, HasSubstr("AS < https://alpha.example/oauth/token 200"));
    for (const auto* secret : {"secret-at", "secret-rt", "secret-id"}) {
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr(secret)));
        EXPECT_THAT(result.out, ::testing::Not(HasSubstr(secret)));
    }
}

TEST_F(AuthCmdTest, BasicLoginNeedsATerminal) {
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n");
    // An address is waiting on standard input, yet the error comes without the "Email: " prompt in
    // front of it, so the terminal check has to happen before anything is asked or read.
    auto piped = run({"login", "--basic"}, withStdin("ann@x\n", /*terminal=*/false));
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_EQ(piped.err,
              "shelvora: --basic needs an interactive terminal; for CI set SHELVORA_USERNAME + "
              "SHELVORA_PASSWORD\n");
    EXPECT_FALSE(store->get("alpha"));
}

TEST_F(AuthCmdTest, BasicLoginStoresEmailAndPassword) {
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n");
    // Stands in for the hidden terminal input. The spaces around the password are there to show
    // that it is stored as typed, while the email is trimmed.
    harness.passwordReader = [](const core::Context&) -> core::Result<std::string> {
        return std::string(" pass word ");
    };
    auto result = run({"login", "--basic"}, withStdin("  ann@x  \n", /*terminal=*/true));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The prompts go to standard error. The line break after "Password: " has to be written by the
    // command, because hidden input does not echo the user's own Enter.
    EXPECT_EQ(
        result.err,
        "Email: Password: \nStored Basic credentials for context \"alpha\" (alpha.example)\n");
    EXPECT_EQ(store->get("alpha"),
              (auth::TokenBlob{.V = 1, .Username = "ann@x", .Password = " pass word "}));
    EXPECT_THAT(harness.readConfig(), HasSubstr("auth-method: basic"));
    // Basic credentials are stored without being tried against the API.
    EXPECT_TRUE(stub->requests().empty());

    // The email has no line break this time: a last line that ends with the input is still
    // accepted.
    auto json = run({"login", "--basic", "-o", "json"}, withStdin("ann@x", true));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\n  \"context\": \"alpha\",\n  \"auth_method\": \"basic\",\n  \"host\": "
              "\"alpha.example\"\n}\n");
}

// An email that is missing in either way is a usage error with exit code 2, while a password that
// cannot be read is a failure with exit code 1. None of the three runs may store anything.
TEST_F(AuthCmdTest, BasicLoginFailures) {
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n");
    harness.passwordReader = [](const core::Context&) -> core::Result<std::string> {
        return core::Fail("read password: input/output error");
    };
    // A blank line is trimmed to nothing and gives the plain message; input that ends before any
    // text adds "EOF". Both stop before the password prompt.
    auto empty = run({"login", "--basic"}, withStdin(" \n", true));
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "Email: shelvora: email is required\n");
    auto ended = run({"login", "--basic"}, withStdin("", true));
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_EQ(ended.err, "Email: shelvora: email is required: EOF\n");
    auto noPassword = run({"login", "--basic"}, withStdin("ann@x\n", true));
    EXPECT_EQ(noPassword.exitCode, 1);
    // The line break after the password prompt is written even when reading fails, so the error
    // starts on a line of its own.
    EXPECT_EQ(noPassword.err, "Email: Password: \nshelvora: read password: input/output error\n");
    EXPECT_FALSE(store->get("alpha"));
}

TEST_F(AuthCmdTest, LogoutRevokesTheRefreshTokenAndForgetsTheRecord) {
    loggedInAlpha();
    serveMetadata();
    stub->on("POST", "/oauth/revoke").reply(200);
    auto result = run({"logout"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "Logged out of context \"alpha\"\n");
    auto revoked = requestsTo("/oauth/revoke");
    ASSERT_EQ(revoked.size(), 1u);
    // The refresh token is the one revoked, under the client ID kept in the record. An access
    // token would not end the session for good, since a refresh token can fetch a new one.
    EXPECT_EQ(revoked[0].body, "client_id=cli-0&token=rt-0");
    EXPECT_FALSE(store->get("alpha"));
    EXPECT_THAT(harness.readConfig(), ::testing::Not(HasSubstr("auth-method")));

    // Nothing left to revoke: still a success, now without contacting the tenant.
    auto again = run({"logout", "-o", "json"});
    // The context itself survives a logout and is still current, so the second run finds it but no
    // record. The count below stays at 1 because there is no token left to send.
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "{\n  \"context\": \"alpha\",\n  \"logged_out\": true\n}\n");
    EXPECT_EQ(requestsTo("/oauth/revoke").size(), 1u);
}

TEST_F(AuthCmdTest, LogoutFailures) {
    loggedInAlpha();
    serveMetadata();
    // A server that cannot revoke must not keep the user logged in locally: the failure becomes a
    // warning, the record is deleted all the same and the exit code stays 0.
    stub->on("POST", "/oauth/revoke").reply(503);
    auto revokeFailed = run({"logout"});
    EXPECT_EQ(revokeFailed.exitCode, 0);
    EXPECT_EQ(revokeFailed.err,
              "warning: token revocation failed (oauth: revoke status 503); it may stay valid "
              "server-side until expiry\nLogged out of context \"alpha\"\n");
    EXPECT_FALSE(store->get("alpha"));

    // The record is already gone at this point, so no revocation comes first and the error of the
    // deletion itself ends the run.
    store->deleteError = core::Error("keychain locked");
    auto notDeleted = run({"logout"});
    EXPECT_EQ(notDeleted.exitCode, 1);
    EXPECT_EQ(notDeleted.err, "shelvora: keychain locked\n");

    configure("version: 1\n");
    // The store would still fail here, but the missing context is noticed before the store is
    // asked to delete anything.
    auto none = run({"logout"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "shelvora: no current context to log out of\n");
}

}  // namespace
}  // namespace shelvora::testing
