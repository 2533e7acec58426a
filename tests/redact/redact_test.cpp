#include "redact/redact.hpp"

#include <gtest/gtest.h>

namespace shelvora::redact {
namespace {

TEST(RedactJSONSecrets, SecretMembersAtTheTopLevelAreReplaced) {
    struct Case {
        const char* name;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"token response", R"({"token_type":"Bearer","access_token":"abc","refresh_token":"r"})",
         R"({"access_token":"REDACTED","refresh_token":"REDACTED","token_type":"Bearer"})"},
        {"user update", R"({"password":"p","password_confirmation":"p","name":"Ada"})",
         R"({"name":"Ada","password":"REDACTED","password_confirmation":"REDACTED"})"},
        {"token request",
         R"({"code":"c","code_verifier":"v","client_secret":"s","grant_type":"authorization_code"})",
         R"({"client_secret":"REDACTED","code":"REDACTED","code_verifier":"REDACTED","grant_type":"authorization_code"})"},
        {"non-string secret", R"({"code":42})", R"({"code":"REDACTED"})"},
        {"nested objects are left alone", R"({"user":{"password":"p"}})",
         R"({"user":{"password":"p"}})"},
        {"re-encoded: sorted, HTML-safe, numbers through a double",
         R"({"b":1.0,"a":"<x>&","c":1e21,"d":12345678901234567890,"e":0.000001})",
         R"({"a":"\u003cx\u003e\u0026","b":1,"c":1e+21,"d":12345678901234567000,"e":0.000001})"},
        // A lenient decoder reads these as U+FFFD; refusing them would print the secret.
        {"invalid UTF-8 in another member", "{\"access_token\":\"abc\",\"name\":\"caf\xe9\"}",
         "{\"access_token\":\"REDACTED\",\"name\":\"caf\xEF\xBF\xBD\"}"},
        {"unpaired surrogate escapes",
         R"({"password":"p","a":"\ud800x","b":"\udc00","c":"\ud800\u0041"})",
         "{\"a\":\"\xEF\xBF\xBDx\",\"b\":\"\xEF\xBF\xBD\",\"c\":\"\xEF\xBF\xBD"
         "A\",\"password\":\"REDACTED\"}"},
        {"pairs and escaped backslashes survive the rewrite",
         "{\"code\":\"c\",\"e\":\"\\ud83d\\ude00\",\"p\":\"\\\\ud800\",\"x\":\"\xff\"}",
         "{\"code\":\"REDACTED\",\"e\":\"\xF0\x9F\x98\x80\",\"p\":\"\\\\ud800\",\"x\":"
         "\"\xEF\xBF\xBD\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RedactJSONSecrets(c.body), c.want);
    }
}

TEST(RedactJSONSecrets, AnythingButAnObjectComesBackAsSent) {
    for (std::string body :
         {R"([{"password":"p"}])", R"("password")", "42", "null", "", "password=p&user=u",
          R"({"password":)", "  {not json} ", "{\"password\":\xff}"}) {
        EXPECT_EQ(RedactJSONSecrets(body), body);
    }
}

}  // namespace
}  // namespace shelvora::redact
