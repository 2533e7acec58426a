/*
 * Covers `whoami` from its formatting helpers up to the whole command. The helpers turn a user
 * record or response body into display lines. The command tests set up a context and stored
 * credentials, queue the `/users/me` reply, and compare the text and JSON output. A missing
 * credential, an unreadable store or a refusal by the API is reported in the output with exit code
 * 0, whereas having no current context is an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "cmd/whoami.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

TEST(WhoamiUserDisplay, ShowsTheEmailOnlyWhenItAddsSomething) {
    // The email goes in angle brackets after a name, but stands alone when it already serves as
    // the name, so it is not printed twice.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"first_name":"Ann","last_name":"Lee","email":"ann@x"})", "Ann Lee <ann@x>"},
        {R"({"first_name":"","email":"ann@x"})", "ann@x"},
        {R"({"id":9})", "#9"},
    };
    for (const auto& [user, want] : cases)
        EXPECT_EQ(cmd::whoamiUserDisplay(Json::parse(user)), want) << user;
}

TEST(WhoamiIdentityLines, AccountAndRoles) {
    struct Case {
        std::string body;
        std::vector<std::string> want;
    };
    // A line appears only if it has something to show: the blank role is dropped, an account
    // without a subdomain loses the parentheses, and an empty account name or a `roles` value that
    // is no array removes the line. A body that is an array is reported as malformed.
    const Case cases[] = {
        {R"({"email":"a@b","account":{"name":"Acme","subdomain":"acme"},"roles":["","admin"]})",
         {"User:    a@b", "Account: Acme (acme)", "Roles:   admin"}},
        {R"({"email":"a@b","account":{"name":"Acme"},"roles":[]})",
         {"User:    a@b", "Account: Acme"}},
        {R"({"email":"a@b","account":{"name":""},"roles":"admin"})", {"User:    a@b"}},
        {"[]", {"User:    unavailable (malformed response)"}},
        {"", {"User:    unknown"}},
    };
    for (const auto& c : cases) {
        auto want = c.want;
        if (c.body.empty())
            want = {"User:    unavailable (unknown)"};
        EXPECT_EQ(cmd::whoamiIdentityLines(c.body, std::nullopt), want) << c.body;
    }
}

TEST_F(AuthCmdTest, WhoamiShowsIdentityAndTokenValidity) {
    // This expiry leaves enough time that no renewal takes place, so the stored `at-0` goes out
    // unchanged.
    loggedInAlpha("2024-10-04T01:30:00Z");
    stub->on("GET", "/api/v3/users/me")
        .reply(200, R"({"id":7,"first_name":"Ann","last_name":"Lee","email":"ann@x",)"
                    R"("account":{"name":"Alpha Library","subdomain":"alpha"},"roles":["admin"]})");
    auto result = run({"whoami"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Context: alpha\nHost:    alpha.example\nMethod:  oauth\nUser:    Ann Lee "
              "<ann@x>\nAccount: Alpha Library (alpha)\nRoles:   admin\nToken:   valid until "
              "2024-10-04 01:30 UTC\n");
    EXPECT_EQ(requestsTo("/users/me")[0].headers.get("Authorization"), "Bearer at-0");

    // Another reply is queued for the second run. With only an id in it, the JSON output shows
    // that the user object is passed through without added fields.
    stub->on("GET", "/api/v3/users/me").reply(200, R"({"id":7})");
    auto json = run({"whoami", "-o", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, R"({
  "context": "alpha",
  "host": "alpha.example",
  "method": "oauth",
  "token": {
    "expiry": "2024-10-04T01:30:00Z",
    "valid": true
  },
  "user": {
    "id": 7
  }
}
)");
}

// Problems are reported in the output; whoami itself succeeds.
TEST_F(AuthCmdTest, WhoamiReportsProblemsInsteadOfFailing) {
    // The context exists but nothing is stored for it, and no `/users/me` reply is queued because
    // none of the runs up to the refused token gets as far as the API.
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n");
    auto none = run({"whoami"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out,
              "Context: alpha\nHost:    alpha.example\nStatus:  not logged in (run `shelvora "
              "login`)\n");
    auto noneJSON = run({"whoami", "-o", "json"});
    // Comparing parsed values ignores key order; the fields that have no value must still be
    // present as null.
    EXPECT_EQ(Json::parse(noneJSON.out),
              Json::parse(R"({"context":"alpha","host":"alpha.example","method":null,)"
                          R"("token":null,"user":null,"status":"not_logged_in"})"));

    // An unreadable store has its own status, so it cannot be mistaken for being logged out.
    store->loadError = core::Error("keychain unavailable");
    auto unreadable = run({"whoami", "-o", "json"});
    ASSERT_EQ(unreadable.exitCode, 0);
    EXPECT_EQ(unreadable.out,
              "{\n  \"context\": \"alpha\",\n  \"host\": \"alpha.example\",\n  \"method\": null,\n"
              "  \"token\": null,\n  \"user\": null,\n  \"status\": \"credential_read_error\",\n"
              "  \"error\": \"keychain unavailable\"\n}\n");
    auto unreadableText = run({"whoami"});
    EXPECT_THAT(unreadableText.out,
                HasSubstr("Status:  error reading stored credentials: keychain unavailable\n"));
    // Without this reset, the next run would stop at the store again and not reach the API.
    store->loadError.reset();

    // A plain stored token (no method recorded) that the API refuses.
    store->put("alpha", auth::TokenBlob{.V = 1, .AccessToken = "old"});
    // One refusal is queued for the text run, and another below for the JSON run.
    stub->on("GET", "/api/v3/users/me").reply(401, R"({"error":"unauthorized"})");
    auto refused = run({"whoami"});
    ASSERT_EQ(refused.exitCode, 0) << refused.err;
    // An unrecorded method shows as `-` in text and as an empty string in JSON.
    EXPECT_THAT(refused.out, HasSubstr("Method:  -\nUser:    unavailable ("));
    EXPECT_THAT(refused.out, ::testing::Not(HasSubstr("Token:")));
    stub->on("GET", "/api/v3/users/me").reply(401, R"({"error":"unauthorized"})");
    auto refusedJSON = Json::parse(run({"whoami", "-o", "json"}).out);
    EXPECT_EQ(refusedJSON["method"], "");
    // A refused lookup leaves the user null and puts the cause in `error`.
    EXPECT_TRUE(refusedJSON["user"].is_null());
    EXPECT_FALSE(refusedJSON["error"].get<std::string>().empty());
}

TEST_F(AuthCmdTest, WhoamiTokenLines) {
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n        auth-method: oauth\n");
    // Without a refresh token the renewal ahead of use fails quietly and the old token is sent.
    struct Case {
        std::string expiry;
        std::string line;
        std::string tokenJSON;
    };
    // 20:00 at offset -02:00 is 22:00 UTC: the text keeps the stored offset, the JSON converts to
    // UTC. With an empty expiry the JSON omits the field and reports `valid` as false, while the
    // text only says that a token is present.
    const Case cases[] = {
        {"2024-10-03T20:00:00-02:00",
         "Token:   expired 2024-10-03 20:00 -0200 (will refresh on "
         "next use)",
         R"({"expiry":"2024-10-03T22:00:00Z","valid":false})"},
        {"", "Token:   present (expiry unknown)", R"({"valid":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiry);
        store->put("alpha", auth::TokenBlob{.V = 1, .AccessToken = "at", .Expiry = c.expiry});
        // Two replies, one for the text run and one for the JSON run.
        stub->on("GET", "/api/v3/users/me").reply(200, "{}");
        stub->on("GET", "/api/v3/users/me").reply(200, "{}");
        auto text = run({"whoami"});
        // The line breaks on both sides make this match a whole line, not part of one.
        EXPECT_THAT(text.out, HasSubstr("\n" + c.line + "\n"));
        auto json = Json::parse(run({"whoami", "-o", "json"}).out);
        EXPECT_EQ(json["token"], Json::parse(c.tokenJSON));
    }
}

TEST_F(AuthCmdTest, WhoamiOfABasicLoginHasNoTokenLine) {
    configure(
        "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
        "alpha.example\n        auth-method: basic\n");
    store->put("alpha", auth::TokenBlob{.V = 1, .Username = "ann@x", .Password = "pw"});
    stub->on("GET", "/api/v3/users/me").reply(200, R"({"email":"ann@x"})");
    auto result = run({"whoami"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Comparing the full output is what proves that no token line is printed.
    EXPECT_EQ(result.out,
              "Context: alpha\nHost:    alpha.example\nMethod:  basic\nUser:    ann@x\n");
    // Only the scheme is checked, not the encoded credentials.
    EXPECT_THAT(requestsTo("/users/me")[0].headers.get("Authorization"),
                ::testing::StartsWith("Basic "));

    // With no context there is nothing to report on, so the command exits with 2 and writes its
    // message to stderr.
    configure("version: 1\n");
    auto none = run({"whoami"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "shelvora: no current context; run `shelvora login`\n");
}

}  // namespace
}  // namespace shelvora::testing
