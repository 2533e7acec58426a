/*
 * Checks how text from an authorization server is cleaned before it is shown, first alone and then
 * inside an authorization error.
 */
#include "oauth/sanitize.hpp"

#include <gtest/gtest.h>

#include "oauth/loopback_server.hpp"

namespace shelvora::oauth {
namespace {

std::string repeat(std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

TEST(SanitizeErrorDesc, CutsReplacesAndTrims) {
    struct Case {
        std::string in;
        std::string want;
    };
    const std::string x300(300, 'x');
    // The third input has 450 characters, so the cut at 300 keeps 250 a's and 50 two-byte
    // characters. Unwanted characters become spaces before the ends are trimmed, which is why
    // "code" comes out bare; inner runs of spaces stay.
    const Case cases[] = {
        {std::string(400, 'x'), x300 + "\u2026"},
        {x300, x300},
        // Characters, not bytes, are counted.
        {std::string(250, 'a') + repeat("\u00e9", 200),
         std::string(250, 'a') + repeat("\u00e9", 50) + "\u2026"},
        {"   bad\nthing \u202Eevil\u2069\tend", "bad thing  evil  end"},
        {"\x01\x7f\u0085code\u200e", "code"},
        {"\u00a0\u3000 padded \u2028", "padded"},
        {"bad \xff byte", "bad \ufffd byte"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeErrorDesc(c.in), c.want) << c.in.substr(0, 40);
}

TEST(AuthorizeError, QuotesTheSanitisedDescription) {
    EXPECT_EQ(
        authorizeError("access_denied", "the user\nsaid \"no\"").text(),
        "oauth: authorization error: access_denied (server said: \"the user said \\\"no\\\"\")");
    // The description is blank once trimmed, so the whole "server said" part is left out.
    EXPECT_EQ(authorizeError("server_error", " \t").text(),
              "oauth: authorization error: server_error");
    EXPECT_EQ(authorizeError("\u202Eweird\n", "").text(), "oauth: authorization error: weird");
}

}  // namespace
}  // namespace shelvora::oauth
