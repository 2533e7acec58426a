/*
 * Tests the JSON form in which a token record is stored. Encoding fixes the key order and refuses
 * text that is not UTF-8; decoding accepts unknown and missing keys but refuses wrong types and
 * broken JSON. Several tests guard the error texts, because these may be shown to a user while the
 * entry holds secrets.
 */
#include "auth/token_blob.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace shelvora::auth {
namespace {

// Turns a failure into text, so one string comparison covers both outcomes.
std::string encoded(const TokenBlob& blob) {
    auto text = EncodeTokenBlob(blob);
    return text ? *text : "error: " + text.error().text();
}

TEST(TokenBlob, EncodesKeysInOrderLeavingOutEmptyOptionalOnes) {
    TokenBlob oauth{.V = 1,
                    .AccessToken = "at",
                    .RefreshToken = "rt",
                    .Expiry = "2025-03-01T12:00:00Z",
                    .Issuer = "https://tenant.example",
                    .ClientID = "cid"};
    EXPECT_EQ(encoded(oauth),
              R"({"v":1,"access_token":"at","refresh_token":"rt","expiry":"2025-03-01T12:00:00Z",)"
              R"("issuer":"https://tenant.example","client_id":"cid"})");

    // Shows which keys are optional: an empty access_token is still written, while the empty
    // refresh token, expiry, issuer and client id are left out.
    TokenBlob basic{.V = 1, .Username = "ann@example.org", .Password = "p\"w"};
    EXPECT_EQ(encoded(basic),
              R"({"v":1,"access_token":"","username":"ann@example.org","password":"p\"w"})");
}

TEST(TokenBlob, DecodeIgnoresUnknownKeysAndLeavesMissingOnesEmpty) {
    // A null counts as missing, key order does not matter, and a version other than 1 is accepted.
    auto blob = DecodeTokenBlob(
        R"({"access_token":"at","future":{"x":[1]},"issuer":null,"username":"u","v":2})");
    ASSERT_TRUE(blob) << blob.error().text();
    EXPECT_EQ(*blob, (TokenBlob{.V = 2, .AccessToken = "at", .Username = "u"}));

    TokenBlob full{.V = 1,
                   .AccessToken = "a",
                   .RefreshToken = "r",
                   .Expiry = "e",
                   .Issuer = "i",
                   .ClientID = "c",
                   .Username = "u",
                   .Password = "p"};
    // Each field is set to a different value, so a swapped or forgotten key breaks the round trip.
    EXPECT_EQ(DecodeTokenBlob(encoded(full)), full);
}

TEST(TokenBlob, DecodeRefusesWhatIsNotARecord) {
    for (const char* text : {"", "not json", "[]", "\"at\"", R"({"v":"1"})", R"({"v":1.5})",
                             R"({"access_token":7})", R"({"v":1} trailing)"}) {
        auto blob = DecodeTokenBlob(text);
        EXPECT_FALSE(blob) << text;
        if (!blob) {
            // The JSON library's exception texts begin with this prefix; it must not reach the
            // message.
            EXPECT_FALSE(blob.error().text().starts_with("[json.exception")) << blob.error().text();
        }
    }
}

// Stray bytes would otherwise be stored as U+FFFD, so the password read back would differ.
TEST(TokenBlob, EncodeRefusesTextThatIsNotUtf8) {
    // A lone E4 byte is "ä" in Latin-1 but incomplete in UTF-8. C0 80 is an overlong form of the
    // zero byte, which UTF-8 forbids.
    EXPECT_EQ(encoded(TokenBlob{.Username = "ann", .Password = "p\xe4ss"}),
              "error: member \"password\" is not valid UTF-8");
    EXPECT_EQ(encoded(TokenBlob{.AccessToken = "a\xc0\x80"}),
              "error: member \"access_token\" is not valid UTF-8");
    EXPECT_EQ(encoded(TokenBlob{.Password = "p\xc3\xa4ss"}),
              "{\"v\":0,\"access_token\":\"\",\"password\":\"p\xc3\xa4ss\"}");
}

// The error of a damaged entry is printed to the terminal; the secrets in it must not be.
TEST(TokenBlob, DecodeErrorNeverQuotesTheEntry) {
    // Each entry breaks at a different point: a string that never ends, a stray letter after the
    // value, a missing quote, a raw control character and an invalid byte.
    for (const char* text : {
             R"({"v":1,"access_token":"s3cr3t-token)",
             R"({"v":1,"password":"s3cr3t-token" x})",
             R"({"v":1,"password":s3cr3t-token})",
             "{\"v\":1,\"password\":\"s3cr3t-token\x01\"}",
             "{\"v\":1,\"password\":\"s3cr3t-token\xff\"}",
         }) {
        auto blob = DecodeTokenBlob(text);
        ASSERT_FALSE(blob) << text;
        const std::string& message = blob.error().text();
        EXPECT_TRUE(message.starts_with("parse error at line 1, column ")) << message;
        // Looks for the first four characters only, so a shortened quote of the secret is caught
        // too.
        EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("s3cr"))) << message;
    }
}

}  // namespace
}  // namespace shelvora::auth
