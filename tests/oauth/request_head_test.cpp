#include "oauth/request_head.hpp"

#include <gtest/gtest.h>

namespace shelvora::oauth::detail {
namespace {

TEST(RequestHead, FindsTheEndOfTheHead) {
    const std::string get = "GET /callback HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(requestHeadEnd(get), get.size());
    EXPECT_EQ(requestHeadEnd(get + "body"), get.size());
    const std::string bareLF = "GET / HTTP/1.1\nHost: x\n\n";
    EXPECT_EQ(requestHeadEnd(bareLF + "body"), bareLF.size());
    const std::string leadingEmptyLines = "\r\n\r\nGET / HTTP/1.1\r\n\r\n";
    EXPECT_EQ(requestHeadEnd(leadingEmptyLines), leadingEmptyLines.size());
    for (const char* partial : {"", "\r\n", "\r\n\r\n", "GET / HTTP/1.1\r\n",
                                "GET / HTTP/1.1\r\n\r", "GET / HTTP/1.1\r\nHost: x\r\n"})
        EXPECT_EQ(requestHeadEnd(partial), std::string_view::npos) << partial;
}

TEST(RequestHead, ParsesTheRequestLineAndQuery) {
    auto head = parseRequestHead(
        "\r\nGET /call%62ack?state=a+b%2B&code=c&state=2&bad=%zz HTTP/1.1\r\n"
        "Host: 127.0.0.1:9\r\nUser-Agent:\tx y\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->path, "/callback");
    EXPECT_EQ(head->query, (http::Query{{"state", {"a b+", "2"}}, {"code", {"c"}}}));

    auto bare = parseRequestHead("HEAD / HTTP/1.0\n\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->method, "HEAD");
    EXPECT_TRUE(bare->query.empty());
}

TEST(RequestHead, RefusesMalformedHeads) {
    for (const char* bad : {
             "GET /callback HTTP/1.1\r\n",                 // no empty line
             "GET /callback HTTP/1.1\r\n\r\nextra",        // more than the head
             "GET  /callback HTTP/1.1\r\n\r\n",            // two spaces
             "GET /callback\r\n\r\n",                      // no version
             "GET /callback HTTP/2.0\r\n\r\n",             // another version
             "GET http://x/callback HTTP/1.1\r\n\r\n",     // absolute form
             "GET * HTTP/1.1\r\n\r\n",                     // asterisk form
             "GET /call#back HTTP/1.1\r\n\r\n",            // a fragment
             "GET /call%zzback HTTP/1.1\r\n\r\n",          // a broken escape in the path
             "GET /a\tb HTTP/1.1\r\n\r\n",                 // a control character
             "G(T / HTTP/1.1\r\n\r\n",                     // not a method token
             "GET / HTTP/1.1\r\nHost x\r\n\r\n",           // no colon
             "GET / HTTP/1.1\r\nHost : x\r\n\r\n",         // space before the colon
             "GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n",  // obsolete line folding
             "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n",         // control character in a value
             "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n",          // bare CR in a value
         })
        EXPECT_FALSE(parseRequestHead(bad)) << bad;
}

}  // namespace
}  // namespace shelvora::oauth::detail
