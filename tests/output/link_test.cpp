/*
 * Checks when text becomes an OSC 8 terminal link and what is shown otherwise. osc8 builds the
 * expected sequence around an address and a text that are already cleaned.
 */
#include "output/link.hpp"

#include <gtest/gtest.h>

namespace shelvora::output {
namespace {

std::string osc8(std::string_view url, std::string_view text) {
    return "\x1b]8;;" + std::string(url) + "\x1b\\" + std::string(text) + "\x1b]8;;\x1b\\";
}

// Case is ignored, but both slashes are required and a leading space is not skipped.
TEST(IsWebURL, NeedsAnHttpSchemeInAnyCase) {
    EXPECT_TRUE(isWebURL("http://a"));
    EXPECT_TRUE(isWebURL("HTTPS://A/b"));
    EXPECT_FALSE(isWebURL("https:/a"));
    EXPECT_FALSE(isWebURL("ftp://a"));
    EXPECT_FALSE(isWebURL(" https://a"));
    EXPECT_FALSE(isWebURL(""));
}

TEST(Hyperlink, LinksOnlyWebURLsAndCleansBothParts) {
    EXPECT_EQ(Hyperlink("Dune", "https://lib.example/p/1"),
              osc8("https://lib.example/p/1", "Dune"));
    // For any other scheme only the cleaned text remains, with no sequence around it.
    for (std::string_view url : {"javascript:alert(1)", "file:///etc/passwd", "mailto:a@b", ""})
        EXPECT_EQ(Hyperlink("Du\nne", url), "Du ne") << url;
    // An escape in either part must not end the sequence early or start a new one.
    EXPECT_EQ(Hyperlink("x\x1b]8;;evil\x1b\\", "https://a.example/\x1b\\\xe2\x80\x8b"),
              osc8("https://a.example/\\", "x]8;;evil\\"));
    // The zero width space is removed before the scheme is tested, so this address still links.
    EXPECT_EQ(Hyperlink("t", "\xe2\x80\x8bhttps://a.example"), osc8("https://a.example", "t"));
}

// The third argument is used when links are off or the address is not a web URL. Cleaning drops a
// zero width space but keeps a soft hyphen.
TEST(LinkCell, FallsBackToTheCleanedPlainText) {
    ViewOpts on;
    on.Hyperlinks = true;
    ViewOpts off;
    EXPECT_EQ(LinkCell(on, "#1", "https://a.example/1", "https://a.example/1"),
              osc8("https://a.example/1", "#1"));
    EXPECT_EQ(LinkCell(off, "#1", "https://a.example/1", "https://a.example/1"),
              "https://a.example/1");
    EXPECT_EQ(LinkCell(on, "#1", "plain\ttext", "ftp://a.example"), "plain text");
    EXPECT_EQ(LinkCell(off, "#1", "\xe2\x80\x8bhttps://a.example", ""), "https://a.example");
    EXPECT_EQ(LinkCell(off, "#1", "soft\xc2\xadhyphen", ""), "soft\xc2\xadhyphen");
}

}  // namespace
}  // namespace shelvora::output
