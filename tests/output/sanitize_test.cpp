/*
 * Checks how strings are cleaned, with characters given as UTF-8 bytes. stripControl turns line
 * breaks and tabs into spaces and drops other control and bidi characters, and SanitizeLine must
 * agree with it on each case. stripInvisible covers a different set: it removes zero-width
 * characters, selectors and tags, but leaves control characters alone.
 */
#include "output/sanitize.hpp"

#include <gtest/gtest.h>

namespace shelvora::output {
namespace {

TEST(StripControl, SpacesForLineBreaksAndNothingForOtherControls) {
    // The zero-width space survives here, and an invalid byte becomes U+FFFD instead of vanishing.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\tb\nc\vd\fe\rf", "a b c d e f"},
        {"next\xc2\x85line", "next line"},
        {std::string("nul\0bel\a esc\x1b[31m del\x7f", 21), "nulbel esc[31m del"},
        {"c1\xc2\x9b"
         "2J",
         "c12J"},
        {"\xe2\x80\xae"
         "evil\xe2\x80\x8f \xd8\x9c"
         "x\xe2\x81\xa6y\xe2\x81\xa9",
         "evil xy"},
        {"keep \xe2\x80\x8b zero-width and \xc3\xa9", "keep \xe2\x80\x8b zero-width and \xc3\xa9"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(stripControl(in), want) << in;
        EXPECT_EQ(SanitizeLine(in), want) << in;
    }
}

TEST(IsBidiControl, CoversMarksEmbeddingsAndIsolates) {
    for (char32_t c : {U'\u061C', U'\u200E', U'\u200F', U'\u202A', U'\u202E', U'\u2066', U'\u2069'})
        EXPECT_TRUE(isBidiControl(c)) << std::hex << static_cast<unsigned>(c);
    // These sit just outside the ranges: U+2029 and U+202F around the embeddings, U+2065 and
    // U+206A around the isolates, U+200D right before the marks.
    for (char32_t c : {U'\u200D', U'\u2029', U'\u202F', U'\u2065', U'\u206A', U'a'})
        EXPECT_FALSE(isBidiControl(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(StripInvisible, RemovesFormatCharactersSelectorsAndTags) {
    // The length 9 keeps the embedded NUL; from the pointer alone the string would end after the
    // newline.
    const std::pair<std::string, std::string> cases[] = {
        {"soft\xc2\xadhyphen", "softhyphen"},
        {"z\xe2\x80\x8bw\xe2\x80\x8cn\xe2\x80\x8dj", "zwnj"},
        {"\xef\xbb\xbf"
         "bom",
         "bom"},
        {"\xe2\x81\xa0joiner\xe2\x81\xa4", "joiner"},
        {"arabic\xd8\x80mark", "arabicmark"},
        {"heart\xe2\x9d\xa4\xef\xb8\x8f", "heart\xe2\x9d\xa4"},
        {"flag\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf", "flag"},
        {"shorthand\xf0\x9b\xb2\xa0", "shorthand"},
        {std::string("ctl\n\0kept", 9), std::string("ctl\n\0kept", 9)},
        {"caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(stripInvisible(in), want) << in;
}

}  // namespace
}  // namespace shelvora::output
