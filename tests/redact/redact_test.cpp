/*
 * Feeds bodies to RedactJSONSecrets and compares the whole returned string, so the tables fix the
 * encoding as well as the redaction. Objects come back re-encoded with sorted keys and REDACTED in
 * place of secrets, while malformed input comes back byte for byte. Secrets are found in three
 * ways, with a test for each: by member name at the top level, by the shape of an upload policy,
 * and by a signed URL at any depth shown.
 */
#include "redact/redact.hpp"

#include <gtest/gtest.h>

namespace shelvora::redact {
namespace {

// Member names count only in the outermost object, so the nested password stays. A secret that is
// not a string, such as the number 42, still becomes the string "REDACTED".
TEST(RedactJSONSecrets, SecretMembersAtTheTopLevelAreReplaced) {
    struct Case {
        const char* name;
        std::string body;
        // Where a wanted string has a letter A right after \xBD, the literal is split in two,
        // because A is a hex digit and would be read as part of the escape.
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

// Here the fields and headers objects are searched too, though they are nested. Names match in any
// case but keep their spelling, and keys sort by byte, so "X-Amz-Credential" comes before "key".
TEST(RedactJSONSecrets, UploadPolicyLosesItsSignatureCredentialsAndURLQuery) {
    struct Case {
        const char* name;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"presigned form",
         R"({"url":"https://store.test/upload","method":"POST","headers":{},)"
         R"("fields":{"key":"cache/1","Content-Type":"application/pdf","policy":"eyJ4Ijo",)"
         R"("x-tenantsim-signature":"9f8e","X-Amz-Credential":"AKIA/20260101",)"
         R"("x-amz-security-token":"FQo","x-amz-algorithm":"AWS4-HMAC-SHA256"}})",
         R"({"fields":{"Content-Type":"application/pdf","X-Amz-Credential":"REDACTED",)"
         R"("key":"cache/1","policy":"REDACTED","x-amz-algorithm":"AWS4-HMAC-SHA256",)"
         R"("x-amz-security-token":"REDACTED","x-tenantsim-signature":"REDACTED"},)"
         R"("headers":{},"method":"POST","url":"https://store.test/upload"})"},
        {"presigned URL and credential headers, names in any case",
         R"({"URL":"https://store.test/b/k?X-Amz-Signature=abc&X-Amz-Date=1","Fields":{},)"
         R"("Headers":{"Authorization":"AWS4 sig","x-amz-acl":"private"}})",
         R"({"Fields":{},"Headers":{"Authorization":"REDACTED","x-amz-acl":"private"},)"
         R"("URL":"https://store.test/b/k?REDACTED"})"},
        // Only an object with form fields is a policy; a record's link keeps its query.
        {"not a policy", R"({"url":"https://x.test/p?page=2","fields":"policy"})",
         R"({"fields":"policy","url":"https://x.test/p?page=2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RedactJSONSecrets(c.body), c.want);
    }
}

// A link counts as signed by its query parameters, whatever its member is called. The note
// containing "?signature=x" is kept because it is text and not a URL.
TEST(RedactJSONSecrets, SignedURLsAnywhereLoseTheirQuery) {
    struct Case {
        const char* name;
        std::string body;
        std::string want;
    };
    // The whole query goes, not just the signing part: "?expires=9&signature=f00d" becomes
    // "?REDACTED".
    const Case cases[] = {
        {"download links nested in a record",
         R"({"assets":[{"url":"https://t.test/storage/a?expires=9&signature=f00d"}],)"
         R"("cover":{"url":"http://t.test/c?X-Amz-Credential=AK&X-Amz-Signature=1"},"id":1})",
         R"({"assets":[{"url":"https://t.test/storage/a?REDACTED"}],)"
         R"("cover":{"url":"http://t.test/c?REDACTED"},"id":1})"},
        {"a page of records as an array", R"([{"u":"https://t.test/s?token=abc"},{"p":1}])",
         R"([{"u":"https://t.test/s?REDACTED"},{"p":1}])"},
        {"unsigned links and text keep their query",
         R"({"next":"https://t.test/p?page=2","note":"see ?signature=x"})",
         R"({"next":"https://t.test/p?page=2","note":"see ?signature=x"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RedactJSONSecrets(c.body), c.want);
    }
}

// The stray byte in the last body stands outside a string, so it is a syntax error, unlike the
// invalid UTF-8 inside a string that the first test accepts. The spaces around "{not json}" must
// survive as well.
TEST(RedactJSONSecrets, AnythingButAnObjectComesBackAsSent) {
    for (std::string body :
         {R"([{"password":"p"}])", R"("password")", "42", "null", "", "password=p&user=u",
          R"({"password":)", "  {not json} ", "{\"password\":\xff}"}) {
        EXPECT_EQ(RedactJSONSecrets(body), body);
    }
}

}  // namespace
}  // namespace shelvora::redact
