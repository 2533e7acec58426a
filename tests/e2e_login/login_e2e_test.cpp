/*
 * Drives the built CLI as a child process against a simulated tenant and checks exit codes, both
 * output streams, the config file, the keychain record and the tenant's request log. The browser
 * logins start the tenant first and install the script second, because the script embeds the
 * tenant's CA path. The script runs on its own schedule, so its result files are read after
 * browserDone reports true. The keychain record is the main evidence: present after a login,
 * absent after a refusal or a logout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_login/login_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using Json = nlohmann::json;

// A user's whole day: log in through the browser, look at who they are, have a short-lived
// token renewed, log out. With --debug throughout, nothing secret reaches either stream.
TEST_F(LoginE2E, LoginWhoamiRefreshAndLogout) {
    startTenant({"--token-ttl", "5"});
    useCurlBrowser();
    const std::string host = sim_->host();
    std::string seen;  // everything the CLI printed

    auto login = shelvora({"--debug", "login", "--host", host, "--context", context_});
    // Both streams of each run go into this sum before anything is asserted. A command left out of
    // it would escape the leak check at the end of the test.
    seen += login.out + login.err;
    ASSERT_EQ(login.exitCode, 0) << login.err;
    // The CLI can exit while the script is still writing, so the page files are read only once the
    // marker exists.
    ASSERT_TRUE(browserDone());
    EXPECT_EQ(scratchFile("page.status"), "200");
    EXPECT_THAT(scratchFile("page.html"), HasSubstr("Login complete. You can close this tab"));
    // MatchesRegex has to match all of stdout, so a stray debug line there fails the test. The
    // parentheses are escaped because they would otherwise form a group.
    EXPECT_THAT(login.out,
                MatchesRegex("Logged in to https://" + host + " \\(context \"" + context_ +
                             "\"\\); token valid until "
                             "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} .+\n"
                             "Signed in as .+\n"));
    EXPECT_THAT(login.err, HasSubstr("Verifying identity…\n"));
    EXPECT_THAT(scratchFile(".config/shelvora/config.yaml"), HasSubstr("auth-method: oauth"));

    // A snapshot of the stored secrets, needed twice: to show that the renewal rotates them and to
    // search the output for them after logout has deleted the record.
    auto first = keychainRecord(context_);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["v"], 1);
    EXPECT_EQ((*first)["issuer"], "https://" + host);
    for (const char* key : {"access_token", "refresh_token", "expiry", "client_id"})
        EXPECT_FALSE((*first)[key].get<std::string>().empty()) << key;

    // The five-second token is due for renewal at once: one refresh, the rotated tokens stored.
    const int exchangesBefore = requestsTo("POST", "/oauth/token");
    auto whoami = shelvora({"--debug", "whoami"});
    seen += whoami.out + whoami.err;
    ASSERT_EQ(whoami.exitCode, 0) << whoami.err;
    EXPECT_THAT(whoami.out, HasSubstr("Context: " + context_ + "\nHost:    " + host +
                                      "\nMethod:  oauth\nUser:    "));
    EXPECT_THAT(whoami.out, HasSubstr("\nAccount: "));
    EXPECT_THAT(whoami.out, HasSubstr("\nToken:   valid until "));
    // The count is compared as a difference because the login's own code exchange goes to the same
    // path. One more request means that whoami renewed exactly once.
    EXPECT_EQ(requestsTo("POST", "/oauth/token"), exchangesBefore + 1);
    auto second = keychainRecord(context_);
    ASSERT_TRUE(second);
    EXPECT_NE((*second)["refresh_token"], (*first)["refresh_token"]);
    EXPECT_NE((*second)["access_token"], (*first)["access_token"]);
    // A renewal replaces the tokens but keeps the registered client.
    EXPECT_EQ((*second)["client_id"], (*first)["client_id"]);

    auto json = shelvora({"whoami", "-o", "json"});
    seen += json.out + json.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto record = Json::parse(json.out);
    EXPECT_EQ(record["context"], context_);
    EXPECT_EQ(record["method"], "oauth");
    EXPECT_EQ(record["token"]["valid"], true);
    EXPECT_TRUE(record["user"].is_object());
    // The token is so short-lived that this run may renew again, so the record is read once more
    // to bring any new tokens into the final search.
    auto third = keychainRecord(context_);
    ASSERT_TRUE(third);

    auto logout = shelvora({"--debug", "logout"});
    seen += logout.out + logout.err;
    ASSERT_EQ(logout.exitCode, 0) << logout.err;
    // Debug lines share stderr with the message, so the comparison starts at the last "Logged out"
    // and runs to the end. Nothing may follow the message.
    EXPECT_EQ(logout.err.substr(logout.err.rfind("Logged out")),
              "Logged out of context \"" + context_ + "\"\n");
    EXPECT_EQ(requestsTo("POST", "/oauth/revoke"), 1);
    EXPECT_FALSE(keychainRecord(context_));
    EXPECT_THAT(scratchFile(".config/shelvora/config.yaml"), Not(HasSubstr("auth-method")));

    // The search is for the token values themselves, so a leak is found whatever text surrounds
    // it. An empty token would match any output and fail here too.
    for (const auto* blob : {&*first, &*second, &*third})
        for (const char* key : {"access_token", "refresh_token"})
            EXPECT_THAT(seen, Not(HasSubstr((*blob)[key].get<std::string>()))) << key;
}

// The script calls back twice, first with a replaced state and then with the genuine one. The 400
// shows the refusal, and the 200 with a stored record shows that the same login went on listening
// afterwards.
TEST_F(LoginE2E, AWrongStateIsRefusedAndTheLoginKeepsWaiting) {
    startTenant();
    useCurlBrowser(/*wrongState=*/true);
    auto login = shelvora({"login", "--host", sim_->host(), "--context", context_});
    ASSERT_EQ(login.exitCode, 0) << login.err;
    ASSERT_TRUE(browserDone());
    EXPECT_EQ(scratchFile("wrong-state.status"), "400");
    EXPECT_EQ(scratchFile("wrong-state.html"), "unexpected state");
    EXPECT_EQ(scratchFile("page.status"), "200");
    EXPECT_TRUE(keychainRecord(context_));
}

// A tenant that announces the iss parameter must send its own issuer back with the code.
TEST_F(LoginE2E, AMissingOrForeignIssuerIsRefused) {
    for (const char* mode : {"omit", "foreign"}) {
        SCOPED_TRACE(mode);
        // A new tenant for each mode brings its own request log, so the zero below counts this
        // mode alone.
        startTenant({"--callback-iss", mode});
        useCurlBrowser();
        auto login = shelvora({"login", "--host", sim_->host(), "--context", context_});
        EXPECT_EQ(login.exitCode, 1);
        EXPECT_EQ(login.err, "shelvora: oauth: callback iss mismatch (RFC 9207)\n");
        // No request to the token path means the code was dropped before it could be exchanged.
        EXPECT_EQ(requestsTo("POST", "/oauth/token"), 0);
        EXPECT_FALSE(keychainRecord(context_));
    }
}

TEST_F(LoginE2E, BasicLoginWithoutATerminalIsRefused) {
    startTenant();
    // Complete credentials are waiting on stdin, so the refusal comes from the missing terminal
    // and not from missing input.
    auto login = shelvora({"login", "--basic", "--host", sim_->host(), "--context", context_},
                          "ann@example.test\nsecret\n");
    EXPECT_EQ(login.exitCode, 2);
    EXPECT_EQ(login.err,
              "shelvora: --basic needs an interactive terminal; for CI set SHELVORA_USERNAME + "
              "SHELVORA_PASSWORD\n");
    EXPECT_FALSE(keychainRecord(context_));
}

// On a terminal the e-mail echoes as typed and the password does not.
TEST_F(LoginE2E, BasicLoginOnATerminalStoresTheCredentials) {
    startTenant();
    const std::string password = "pa55 word";
    // The shelvora helper hands over all input at once. Here each answer has to wait for its
    // prompt, so the process is driven step by step on a terminal.
    ChildProcess login(ShelvoraBinary(),
                       {"login", "--basic", "--host", sim_->host(), "--context", context_}, env(),
                       /*terminalColumns=*/80, /*terminalInput=*/true);
    ASSERT_TRUE(login.readUntil([](const std::string& out) { return out.ends_with("Email: "); }));
    login.writeStdin("ann@example.test\n");
    // Typing before this prompt appears could let the terminal echo the password.
    ASSERT_TRUE(
        login.readUntil([](const std::string& out) { return out.ends_with("Password: "); }));
    login.writeStdin(password + "\n");
    auto result = login.finish();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_THAT(result.out, HasSubstr("Email: ann@example.test\nPassword: \n"));
    EXPECT_THAT(result.out, HasSubstr("Stored Basic credentials for context \"" + context_ +
                                      "\" (" + sim_->host() + ")"));
    EXPECT_THAT(result.out, Not(HasSubstr(password)));
    auto record = keychainRecord(context_);
    ASSERT_TRUE(record);
    // The whole record is compared, so an additional member would fail the test. The access token
    // is present but empty for Basic credentials.
    EXPECT_EQ(*record, Json({{"v", 1},
                             {"access_token", ""},
                             {"username", "ann@example.test"},
                             {"password", password}}));
    EXPECT_THAT(scratchFile(".config/shelvora/config.yaml"), HasSubstr("auth-method: basic"));
}

}  // namespace
}  // namespace shelvora::testing
