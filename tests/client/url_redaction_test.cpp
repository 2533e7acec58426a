#include <string>

#include <gtest/gtest.h>

#include "client/redaction.hpp"

namespace shelvora::client {
namespace {

// The results of the URL credential pattern (?i)(https?://)(?:[^/@"\s]+@)?([^/"\s]+)[^"\s]* with
// the replacement "$1$2/[redacted]", where \s is ASCII space, tab, line feed, form feed and
// carriage return, and the case-insensitive "s" also matches U+017F.
TEST(URLRedaction, MatchesTheCredentialPatternExactly) {
    struct Case {
        std::string text, want;
    };
    const Case cases[] = {
        {"GET https://user:pw@acme.example/api/v3/users/7?token=x failed",
         "GET https://acme.example/[redacted] failed"},
        {"HTTP://Host.Example:8443/a#frag", "HTTP://Host.Example:8443/[redacted]"},
        {R"(body {"url":"http://h/p?q=1","n":1})", R"(body {"url":"http://h/[redacted]","n":1})"},
        {"no url here", "no url here"},
        {"two http://a/x and https://b/y", "two http://a/[redacted] and https://b/[redacted]"},
        {"https://host", "https://host/[redacted]"},
        // Only the first "@" ends user information; a later one belongs to the host.
        {"https://a@b@c/x", "https://b@c/[redacted]"},
        // Without a host after it, "user@" is the host; an empty user part is no user part.
        {"https://user@/p", "https://user@/[redacted]"},
        {"https://u@\"x", "https://u@/[redacted]\"x"},
        {"https://@host/x", "https://@host/[redacted]"},
        {"x https:// y", "x https:// y"},
        {"ftp://h/p and http:/h/p", "ftp://h/p and http:/h/p"},
        {"hhttps://x/y", "hhttps://x/[redacted]"},
        {"https://http://x/y", "https://http:/[redacted]"},
        {"http://a/b\"http://c/d", "http://a/[redacted]\"http://c/[redacted]"},
        {"HtTpS://U:P@H/p q", "HtTpS://H/[redacted] q"},
        {"tab http://h/p\tnext", "tab http://h/[redacted]\tnext"},
        // A vertical tab and non-ASCII spaces are not white space to the pattern.
        {"see http://h\vpath end", "see http://h\vpath/[redacted] end"},
        {"nbsp http://h\xc2\xa0x/y", "nbsp http://h\xc2\xa0x/[redacted]"},
        {"long s http\xc5\xbf://u@h/p", "long s http\xc5\xbf://h/[redacted]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactErrorMessage(c.text), c.want) << c.text;
}

TEST(URLRedaction, LongTextIsRedactedInOnePass) {
    EXPECT_EQ(redactErrorMessage("see https://u:p@h.example/" + std::string(200000, 'a') + " end"),
              "see https://h.example/[redacted] end");
}

}  // namespace
}  // namespace shelvora::client
