#include "client/redaction.hpp"

#include <gtest/gtest.h>

namespace shelvora::client {
namespace {

TEST(Redaction, RedactPathKeepsOnlyRouteWords) {
    struct Case {
        const char* path;
        const char* want;
    };
    const Case cases[] = {
        {"/api/v3/publications/123/authors/9", "/api/v3/publications/{id}/authors/{id}"},
        {"/api/v3/collections/0b7e9c3a-4f7d-4a52-9b1e-2c1d7f3e8a10", "/api/v3/collections/{id}"},
        {"/api/v3/publications/cover/presign", "/api/v3/publications/cover/presign"},
        {"/api/v3/publication-aggregations/year", "/api/v3/publication-aggregations/year"},
        {"/api/v3/hard_copies/locations/5/merge", "/api/v3/hard_copies/locations/{id}/merge"},
        {"/api/v3//users/me/", "/api/v3//users/me/"},
        {"/api/v3/users/Me", "/api/v3/users/{id}"},
        {"", ""},
        {"relative/x", "{id}/{id}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactPath(c.path), c.want) << c.path;
}

TEST(Redaction, SanitizeRequestIDKeepsSafeCharactersUpTo64) {
    EXPECT_EQ(sanitizeRequestID("req 1\x01\t\x1b[2J-ok@x.y_z"), "req12J-ok@x.y_z");
    EXPECT_EQ(sanitizeRequestID("\xc3\xa9t\xc3\xa9"), "t");
    std::string longID(100, 'a');
    longID[10] = ' ';
    EXPECT_EQ(sanitizeRequestID(longID), std::string(64, 'a'));
    EXPECT_EQ(sanitizeRequestID(""), "");
}

TEST(Redaction, RedactErrorMessageKeepsSchemeAndHostOnly) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {R"(Get "https://bob:hunter2@tenant.test:8443/api/v3/users/7?token=abc#f": EOF)",
         R"(Get "https://tenant.test:8443/[redacted]": EOF)"},
        {"dial HTTP://Tenant.Test/path failed", "dial HTTP://Tenant.Test/[redacted] failed"},
        {"two http://a/x and https://b", "two http://a/[redacted] and https://b/[redacted]"},
        {"user only https://user@/p", "user only https://user@/[redacted]"},
        {"no host https:// here", "no host https:// here"},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactErrorMessage(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace shelvora::client
