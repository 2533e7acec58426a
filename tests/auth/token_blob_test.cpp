#include "auth/token_blob.hpp"

#include <gtest/gtest.h>

namespace shelvora::auth {
namespace {

TEST(TokenBlob, EncodesKeysInOrderLeavingOutEmptyOptionalOnes) {
    TokenBlob oauth{.V = 1,
                    .AccessToken = "at",
                    .RefreshToken = "rt",
                    .Expiry = "2025-03-01T12:00:00Z",
                    .Issuer = "https://tenant.example",
                    .ClientID = "cid"};
    EXPECT_EQ(EncodeTokenBlob(oauth),
              R"({"v":1,"access_token":"at","refresh_token":"rt","expiry":"2025-03-01T12:00:00Z",)"
              R"("issuer":"https://tenant.example","client_id":"cid"})");

    TokenBlob basic{.V = 1, .Username = "ann@example.org", .Password = "p\"w"};
    EXPECT_EQ(EncodeTokenBlob(basic),
              R"({"v":1,"access_token":"","username":"ann@example.org","password":"p\"w"})");
}

TEST(TokenBlob, DecodeIgnoresUnknownKeysAndLeavesMissingOnesEmpty) {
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
    EXPECT_EQ(DecodeTokenBlob(EncodeTokenBlob(full)), full);
}

TEST(TokenBlob, DecodeRefusesWhatIsNotARecord) {
    for (const char* text : {"", "not json", "[]", "\"at\"", R"({"v":"1"})", R"({"v":1.5})",
                             R"({"access_token":7})", R"({"v":1} trailing)"}) {
        auto blob = DecodeTokenBlob(text);
        EXPECT_FALSE(blob) << text;
        if (!blob) {
            EXPECT_FALSE(blob.error().text().starts_with("[json.exception")) << blob.error().text();
        }
    }
}

}  // namespace
}  // namespace shelvora::auth
