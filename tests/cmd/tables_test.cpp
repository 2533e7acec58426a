/*
 * Pins the helper that strips URLs in free text down to scheme and host, and the maps from file
 * extension to MIME type used for covers and avatars.
 */
#include "cmd/tables.hpp"

#include <gtest/gtest.h>

namespace shelvora::cmd {
namespace {

TEST(RedactURLCredentials, KeepsSchemeAndHostOnly) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"GET https://user:pw@acme.example/api/v3/users/7?token=x failed",
         "GET https://acme.example/[redacted] failed"},
        {"HTTP://Host.Example:8443/a#frag", "HTTP://Host.Example:8443/[redacted]"},
        {R"(body {"url":"http://h/p?q=1","n":1})", R"(body {"url":"http://h/[redacted]","n":1})"},
        {"no url here", "no url here"},
        {"two http://a/x and https://b/y", "two http://a/[redacted] and https://b/[redacted]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactURLCredentials(c.in), c.want) << c.in;

    // Server text of any length is redacted without exhausting the stack.
    EXPECT_EQ(
        redactURLCredentials("see https://u:p@h.example/" + std::string(200000, 'a') + " end"),
        "see https://h.example/[redacted] end");
}

TEST(ImageTypes, CoverAndAvatarTablesDifferOnlyWhereTheyShould) {
    EXPECT_EQ(coverImageTypes().at(".jpeg"), "image/jpeg");
    EXPECT_EQ(coverImageTypes().at(".webp"), "image/webp");
    // The tables are not interchangeable: `.webp` is for covers only, `.heic` for avatars only.
    EXPECT_FALSE(coverImageTypes().contains(".heic"));
    EXPECT_EQ(avatarImageTypes().at(".heic"), "image/heic");
    EXPECT_FALSE(avatarImageTypes().contains(".webp"));
}

}  // namespace
}  // namespace shelvora::cmd
