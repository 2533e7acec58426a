/*
 * Pins down URL parsing, reference resolution, escaping, query encoding and the re-reading of
 * request bodies. Broken URLs and broken path escapes come back as failed results, while
 * ParseQuery drops just the broken pairs and keeps the others.
 */
#include "http/url.hpp"

#include <gtest/gtest.h>

#include "http/message.hpp"

namespace shelvora::http {
namespace {

TEST(URL, ParseSplitsTheParts) {
    // One text with every part present. The scheme is lowercased, but %2F stays encoded in the
    // path, since decoding it would turn one segment into two. host keeps brackets and port,
    // hostname() strips both.
    auto u = ParseURL("HTTPS://bob:pw@[::1]:8443/a/b%2Fc?x=1&y=2#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_TRUE(u->hasUserInfo);
    EXPECT_EQ(u->userInfo, "bob:pw");
    EXPECT_EQ(u->host, "[::1]:8443");
    EXPECT_EQ(u->hostname(), "::1");
    EXPECT_EQ(u->port(), "8443");
    EXPECT_EQ(u->path, "/a/b%2Fc");
    EXPECT_EQ(u->rawQuery, "x=1&y=2");
    EXPECT_EQ(u->fragment, "frag");
    EXPECT_EQ(u->requestURI(), "/a/b%2Fc?x=1&y=2");
    EXPECT_EQ(u->string(), "https://bob:pw@[::1]:8443/a/b%2Fc?x=1&y=2#frag");

    auto plain = ParseURL("http://localhost");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->hostname(), "localhost");
    EXPECT_EQ(plain->port(), "");
    // An empty path becomes "/" here, because a request line needs a path.
    EXPECT_EQ(plain->requestURI(), "/");
}

TEST(URL, ParseRefusesBrokenText) {
    // In order: a control character, a port that is no number, a space in the host, a non-hex
    // escape, a cut-off escape, an empty scheme and an unclosed bracket.
    for (const char* text : {"http://h/\x01", "http://h:80x/", "http://a b/", "http://h/%zz",
                             "http://h/%4", "://h", "http://[::1/"}) {
        EXPECT_FALSE(ParseURL(text)) << text;
    }
}

TEST(URL, ResolveReferenceFollowsRelativeLinks) {
    auto base = *ParseURL("http://a/b/c/d;p?q");
    struct Case {
        const char* ref;
        const char* want;
    };
    // A relative path replaces what follows the base's last slash: "../g" drops "d;p", climbs from
    // /b/c/ to /b/ and gives /b/g. Steps above the root are ignored, and an empty reference keeps
    // the base's query.
    const Case cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"", "http://a/b/c/d;p?q"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"https://x/y/../z", "https://x/z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveReference(base, *ParseURL(c.ref)).string(), c.want) << c.ref;
}

TEST(URL, EscapingAndQueries) {
    EXPECT_EQ(PathEscape("a/b?c;d,e f$&+=:@~"), "a%2Fb%3Fc%3Bd%2Ce%20f$&+=:@~");
    EXPECT_EQ(QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
    // Keys come out sorted, so "a b" moves from last to first, while the values of one key keep
    // their order.
    EXPECT_EQ(EncodeQuery({{"value", {"1", "2"}}, {"type", {"isbn"}}, {"a b", {""}}}),
              "a+b=&type=isbn&value=1&value=2");
    EXPECT_EQ(EncodeQuery({}), "");
    // A plus sign stays a plus in a path. In a query, below, it means a space.
    EXPECT_EQ(PathUnescape("a%2Fb%20c+d%C3%A9").value(), "a/b c+dé");
    for (const char* bad : {"%", "%4", "%zz", "a%2"})
        EXPECT_FALSE(PathUnescape(bad)) << bad;
    EXPECT_EQ(QueryUnescape("a+b%2Bc%20d").value(), "a b+c d");

    Query sent{{"state", {"x y", "2"}}, {"code", {"a+b/c=d&e"}}, {"empty", {""}}};
    // The values contain the separators themselves, so the round trip holds only if they are
    // escaped.
    EXPECT_EQ(ParseQuery(EncodeQuery(sent)), sent);
    // Bare keys, empty pairs and pairs with broken escapes.
    EXPECT_EQ(ParseQuery("a&&b=1&c=%zz&%4=x&d=%41"),
              (Query{{"a", {""}}, {"b", {"1"}}, {"d", {"A"}}}));
    EXPECT_EQ(ParseQuery(""), Query{});
}

TEST(Body, RewindAndReadStreams) {
    int opened = 0;
    auto body = Body::FromStream(
        [&opened]() -> core::Result<BodyProducer> {
            ++opened;
            // Each opening gets its own flag. One flag shared by all openings would leave the
            // second read empty.
            auto done = std::make_shared<bool>(false);
            return BodyProducer([done](char* buf, std::size_t) -> core::Result<std::size_t> {
                if (std::exchange(*done, true))
                    return std::size_t{0};
                buf[0] = 'z';
                return std::size_t{1};
            });
        },
        1);
    ASSERT_TRUE(RewindBody(body));
    // The rewind already opened a producer and the next read consumes it, so the count rises only
    // at the second read.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(*ReadBody(body), "z");  // the producer made by the rewind
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(*ReadBody(body), "z");
    EXPECT_EQ(opened, 2);

    // Without a function to open the stream again, a rewind has to fail with the sentinel error.
    Body broken = Body::FromStream(nullptr, 3);
    auto st = RewindBody(broken);
    ASSERT_FALSE(st);
    EXPECT_TRUE(core::Is(st.error(), ErrBodyNotRewindable()));
    Body bytes = Body::FromBytes("abc");
    EXPECT_TRUE(RewindBody(bytes));
    EXPECT_EQ(*ReadBody(bytes), "abc");
}

}  // namespace
}  // namespace shelvora::http
