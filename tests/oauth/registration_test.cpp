/*
 * Checks dynamic client registration from the request body to the error text a user reads.
 * Register runs against a stubbed endpoint, which shows what is sent, which answers count as
 * success and how failures are worded. The two helpers that build the detail of a refusal are then
 * tested directly: dcrErrorDetail turns a response body into a suffix for the status, and
 * safeUpgradeURL decides whether a link may appear in it.
 */
#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "oauth/registration.hpp"

namespace shelvora::oauth::testing {
namespace {

using Registration = StubbedServer;

TEST_F(Registration, RegistersAPublicClientWithItsRedirectAndScope) {
    stub_->on("POST", "/oauth/register")
        .reply(201, R"({"client_id":"cli-1","scope":"library:read","client_id_issued_at":5})");
    auto registered = Register(ctx(), httpc_, endpointsAt("https://t.example"),
                               "http://127.0.0.1/callback", "library:read library:write");
    ASSERT_TRUE(registered) << registered.error().text();
    EXPECT_EQ(registered->ClientID, "cli-1");
    // The server granted less than was asked for, and the granted scope is the one returned.
    EXPECT_EQ(registered->Scope, "library:read");

    auto sent = stub_->requests().at(0);
    EXPECT_EQ(sent.url, "https://t.example/oauth/register");
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(sent.headers.get("Accept"), "application/json");
    EXPECT_FALSE(sent.headers.has("Authorization"));
    // Compared as text, so the order of the members counts too; here it is alphabetical.
    EXPECT_EQ(
        sent.body,
        R"({"application_type":"native","client_name":"Shelvora CLI","grant_types":["authorization_code","refresh_token"],)"
        R"("redirect_uris":["http://127.0.0.1/callback"],"response_types":["code"],)"
        R"("scope":"library:read library:write","token_endpoint_auth_method":"none"})");

    // Without a scope the member is left out.
    stub_->on("POST", "/oauth/register").reply(200, R"({"client_id":"cli-2"})");
    // This answer has status 200 and the one above 201; both count as success.
    auto unscoped = Register(ctx(), httpc_, endpointsAt("https://t.example"), "http://x/cb", "");
    ASSERT_TRUE(unscoped);
    EXPECT_EQ(unscoped->Scope, "");
    EXPECT_THAT(stub_->requests().at(1).body, ::testing::Not(::testing::HasSubstr("scope")));
}

TEST_F(Registration, Failures) {
    struct Case {
        std::string name;
        std::function<void(testsupport::StubTransport::Stub&)> answer;
        std::string want;
    };
    const std::string url = "https://t.example/oauth/register";
    // In "not json" the parser takes the n for the start of null and stops at the o, hence the
    // message. The 503 has an empty body, so nothing follows the status.
    const Case cases[] = {
        {"transport", [](auto& s) { s.fail(core::Error("connection reset")); },
         "oauth: DCR: Post \"" + url + "\": connection reset"},
        {"malformed success", [](auto& s) { s.reply(201, "not json"); },
         "oauth: DCR decode: invalid character 'o' in literal null (expecting 'u')"},
        {"no client id", [](auto& s) { s.reply(201, R"({"scope":"x"})"); },
         "oauth: DCR returned no client_id"},
        {"refused with a detail",
         [](auto& s) {
             // The \n is a JSON escape that decodes to a real newline, which the error text shows
             // as a space.
             s.reply(400, R"({"error":"invalid_redirect_uri","error_description":"no\nloopback"})");
         },
         "oauth: DCR status 400: invalid_redirect_uri (no loopback)"},
        {"refused without a body", [](auto& s) { s.reply(503); }, "oauth: DCR status 503"},
    };
    for (const auto& c : cases) {
        c.answer(stub_->on("POST", "/oauth/register"));
        auto failed = Register(ctx(), httpc_, endpointsAt("https://t.example"), "http://x/cb", "s");
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().text(), c.want) << c.name;
    }
}

// The detail is either empty or starts with ": ", so it can be put straight after the status.
// Without a usable error code the body itself is shown, cleaned and cut to 300 characters.
TEST(DCRErrorDetail, NamesCodeDescriptionAndASafeUpgradeLink) {
    struct Case {
        std::string body;
        std::string want;
    };
    // A link that fails the check is dropped while code and description stay, as the space in
    // "bill ing" shows. An empty error code counts as none, so the fourth body appears as raw
    // text.
    const Case cases[] = {
        {R"({"error":"plan_limit","error_description":"upgrade needed",)"
         R"("upgrade_url":"https://t.example/billing"})",
         ": plan_limit (upgrade needed) \u2014 see https://t.example/billing to upgrade"},
        {R"({"error":"plan_limit","error_description":"upgrade needed",)"
         R"("upgrade_url":"https://t.example/bill ing"})",
         ": plan_limit (upgrade needed)"},
        {R"j({"error":"access_denied","upgrade_url":"javascript:alert(1)"})j", ": access_denied"},
        {R"({"error":"","error_description":"x"})", R"(: {"error":"","error_description":"x"})"},
        {"<html>\n\u202eGateway\ttimeout</html>", ": <html>  Gateway timeout</html>"},
        {"   ", ""},
        {"", ""},
        {std::string(3000, 'a'), ": " + std::string(300, 'a') + "\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dcrErrorDetail(c.body), c.want) << c.body.substr(0, 80);

    // Only the first 2048 bytes are read: a description beyond them is never seen.
    std::string late =
        R"({"error":"x","pad":")" + std::string(3000, ' ') + R"(","error_description":"late"})";
    // The cut falls inside the 3000 spaces of the pad, well before the description.
    EXPECT_THAT(dcrErrorDetail(late), ::testing::Not(::testing::HasSubstr("late")));
}

TEST(SafeUpgradeURL, AcceptsOnlyPlainHTTPLinks) {
    // The prefix has 18 characters, so the link is exactly 300 long and still accepted; one more
    // character, as in the list below, gets it refused.
    const std::string longest = "https://t.example/" + std::string(300 - 18, 'a');
    for (const std::string& ok :
         {std::string("https://t.example/up?plan=pro"), std::string("http://t.example"), longest})
        EXPECT_EQ(safeUpgradeURL(ok), ok);
    // Besides the empty and the overlong link these have a space, a control or non-ASCII
    // character, another scheme, no host, or user info. A refusal is an empty string, not an
    // error.
    for (const std::string& bad :
         {std::string(""), longest + "a", std::string("https://t.example/a b"),
          std::string("https://t.example/\x7f"), std::string("https://t.example/\u00e9"),
          std::string("ftp://t.example/"), std::string("https:///path"),
          std::string("https://user:pw@t.example/"), std::string("/relative"),
          std::string("javascript:alert(1)")})
        EXPECT_EQ(safeUpgradeURL(bad), "") << bad;
}

}  // namespace
}  // namespace shelvora::oauth::testing
