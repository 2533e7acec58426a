/*
 * Checks the exact escapes Quote writes, and the UTF-8 helpers that decode, count, append and
 * validate.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace shelvora::core {
namespace {

TEST(Quote, EscapesLikeGoQuoting) {
    struct Case {
        std::string in, want;
    };
    // A stray 0xff is shown as an escape and not replaced. The invisible U+202E is escaped too,
    // while é and the emoji pass through.
    const Case cases[] = {
        {"bogus", R"("bogus")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\there\nnl", R"("tab\there\nnl")"},
        {"\x01\x7f", R"("\x01\x7f")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xe2\x80\xae", R"("\u202e")"},
        {"\xff", R"("\xff")"},
        {"\xf0\x9f\x93\x9a", "\"\xf0\x9f\x93\x9a\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Utf8, DecodesAndCountsWithReplacementForGarbage) {
    EXPECT_EQ(CountCodePoints("a\xc3\xa9\xe2\x80\xa6"), 3u);
    std::size_t pos = 0;
    EXPECT_EQ(DecodeUtf8("\xc0\x80", pos), U'\uFFFD') << "overlong encodings are invalid";
    // Only the bad lead byte is consumed, so decoding goes on at the very next byte.
    EXPECT_EQ(pos, 1u);
    std::string out;
    AppendUtf8(out, U'\U0001F4DA');
    EXPECT_EQ(out, "\xf0\x9f\x93\x9a");
}

TEST(Utf8, ValidOnlyWhenEverySequenceIsWellFormed) {
    for (const char* valid : {"", "plain", "a\xc3\xa9\xe2\x80\xa6\xf0\x9f\x93\x9a"})
        EXPECT_TRUE(ValidUtf8(valid)) << valid;
    // The last two are well shaped but out of range: ed a0 80 would be the surrogate U+D800, and
    // f4 90 80 80 would be U+110000, past the last code point.
    for (const char* invalid : {"\xff", "ok\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(ValidUtf8(invalid)) << invalid;
}

}  // namespace
}  // namespace shelvora::core
