/*
 * Tests the reading of WWW-Authenticate values and the cleaning of server text. splitChallenges
 * cuts a header value into single challenges, parseBearerChallenge picks the first useful Bearer
 * one out of several values, and bodySnippet cleans and shortens a text. Fixed cases come first,
 * then random header values that check the limits on whatever the parser returns.
 */
#include "apierr/challenge.hpp"
#include "apierr/snippet.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/text.hpp"

namespace shelvora::apierr {
namespace {

using Strings = std::vector<std::string>;

// A comma separates challenges as well as parameters. In the first case the piece
// error="invalid_token" is name=value and stays with Bearer, while Basic realm="x" opens a new
// challenge. Commas inside quotes do not split, empty pieces vanish, and a parameter before any
// scheme becomes an entry of its own.
TEST(SplitChallenges, KeepsParametersWithTheirChallenge) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {R"(Bearer realm="api", error="invalid_token", Basic realm="x")",
         {R"(Bearer realm="api", error="invalid_token")", R"(Basic realm="x")"}},
        {R"(Bearer error_description="a, b, c", error="x")",
         {R"(Bearer error_description="a, b, c", error="x")"}},
        {" , Basic ,, Bearer ", {"Basic", "Bearer"}},
        {R"(realm="orphan", Bearer a=b)", {R"(realm="orphan")", "Bearer a=b"}},
        {"Negotiate abc==, Basic", {"Negotiate abc==", "Basic"}},
        {"", {}},
    };
    for (const auto& [value, want] : cases)
        EXPECT_EQ(splitChallenges(value), want) << value;
}

TEST(ParseBearerChallenge, FindsFirstBearerWithParameters) {
    auto c = parseBearerChallenge({R"(Basic realm="x")",
                                   R"(Bearer realm="api", error="invalid_token", )"
                                   R"(error_description="token, expired", )"
                                   R"(resource_metadata="https://h/.well-known/oauth")"});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Err, "invalid_token");
    EXPECT_EQ(c->Description, "token, expired");
    EXPECT_EQ(c->ResourceMetadata, "https://h/.well-known/oauth");
    EXPECT_EQ(c->describe(), "bearer: invalid_token: token, expired");
    EXPECT_EQ(c->hint(), "re-run 'shelvora login'");
}

TEST(ParseBearerChallenge, SchemeAndNamesIgnoreCaseLaterRepeatWins) {
    auto c = parseBearerChallenge({R"(bEaReR ERROR = "first" , Error="second")"});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Err, "second");
    EXPECT_EQ(c->hint(), "");
    EXPECT_EQ(c->describe(), "bearer: second");
}

TEST(ParseBearerChallenge, SkipsBearerWithoutInterestingParameters) {
    EXPECT_FALSE(parseBearerChallenge({R"(Bearer realm="api")", "Basic realm=x"}));
    // The scheme must match as a whole word; Bearerish merely begins with it.
    EXPECT_FALSE(parseBearerChallenge({"Bearer", "Bearerish error=x"}));
    EXPECT_FALSE(parseBearerChallenge({}));
    // The search goes on within the same value after a Bearer challenge that has only a realm.
    auto c = parseBearerChallenge({R"(Bearer realm="a", Bearer error_description="later")"});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Description, "later");
    EXPECT_EQ(c->describe(), "bearer: later");
}

TEST(ParseBearerChallenge, ValuesAreSanitised) {
    std::string longValue(300, 'd');
    // Only the escape and bell bytes go; the printable rest of the terminal sequence stays. The
    // 300 letters are cut to 200 plus an ellipsis.
    auto c = parseBearerChallenge(
        {"Bearer error=\"bad\x1b]8;;\x07\", error_description=\"" + longValue + "\""});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Err, "bad]8;;");
    EXPECT_EQ(c->Description, std::string(200, 'd') + "\u2026");
}

TEST(BodySnippet, CleansTrimsAndCuts) {
    // The literal ending in \x85 is split before the d because the hex escape would otherwise take
    // it as another digit. Tabs and line ends are dropped without a space in their place, and
    // spaces exposed by removing direction marks are trimmed too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  plain  ", "plain"},
        {"a\tb\nc\r\x7f\xc2\x85"
         "d",
         "abcd"},
        {"\u200e\u202a x \u2069\u061c", "x"},
        {"\u00a0\u3000 wide \u2003", "wide"},
        {"\xff ok", "\ufffd ok"},
        {"", ""},
        {std::string(200, 'y'), std::string(200, 'y')},
        {std::string(201, 'y'), std::string(200, 'y') + "\u2026"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(bodySnippet(in), want) << core::Quote(in);

    std::string accents;
    for (int i = 0; i < 250; ++i)
        accents += "\u00e9";
    // 250 characters of two bytes each: 200 are kept and the ellipsis makes 201. A limit of 200
    // bytes would have kept only 100.
    std::string cut = bodySnippet(accents);
    EXPECT_EQ(core::CountCodePoints(cut), 201u) << "cut counts code points, not bytes";
}

// Random header values built from the pieces the parser reacts to: whatever comes out must
// be sanitised and bounded, and nothing may crash.
TEST(ParseBearerChallenge, RandomInputStaysBounded) {
    const std::vector<std::string> pieces = {"Bearer ",
                                             "Basic ",
                                             "error=",
                                             "error_description=",
                                             "resource_metadata=",
                                             "\"",
                                             ",",
                                             " ",
                                             "=",
                                             "\x1b",
                                             "\u202e",
                                             "\xff",
                                             "x",
                                             std::string(150, 'y')};
    // mt19937 gives the same sequence for a seed on every platform, and plain % is used instead of
    // a library distribution, so a failing round can be repeated.
    std::mt19937 rng(20261215);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> values(1 + rng() % 3);
        for (auto& value : values) {
            // Up to 39 pieces; two of the 150-letter ones in a single parameter are enough to pass
            // the limit of 200.
            for (std::size_t n = rng() % 40; n > 0; --n)
                value += pieces[rng() % pieces.size()];
        }
        auto c = parseBearerChallenge(values);
        if (!c)
            continue;
        ++found;
        for (const std::string* field : {&c->Err, &c->Description, &c->ResourceMetadata}) {
            EXPECT_LE(core::CountCodePoints(*field), 201u);
            EXPECT_EQ(field->find('\x1b'), std::string::npos);
            EXPECT_EQ(field->find("\u202e"), std::string::npos);
        }
    }
    // Rounds without a usable challenge are skipped above, so without this check the test could
    // pass having tested nothing.
    EXPECT_GT(found, 100) << "the generator should produce plenty of real challenges";
}

}  // namespace
}  // namespace shelvora::apierr
