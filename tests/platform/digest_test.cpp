/*
 * Checks SHA-256 and MD5 computed together over known text, in one piece and in several, and each
 * of them alone.
 */
#include <gtest/gtest.h>

#include "platform/digest.hpp"

namespace shelvora::platform {
namespace {

TEST(Digests, OnePassGivesBothDigestsWhateverTheChunking) {
    Digests whole;
    whole.update("The quick brown fox jumps over the lazy dog");
    auto hex = whole.finish();
    EXPECT_EQ(hex.sha256, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    EXPECT_EQ(hex.md5, "9e107d9d372bb6826bd81d3542a419d6");

    Digests pieces;
    for (std::string_view part : {"The quick ", "", "brown fox jumps", " over the lazy dog"})
        pieces.update(part);
    // The empty piece adds nothing: the sentence has 43 bytes however it is split.
    EXPECT_EQ(pieces.size(), 43u);
    auto again = pieces.finish();
    EXPECT_EQ(again.sha256, hex.sha256);
    EXPECT_EQ(again.md5, hex.md5);

    Digests shaOnly(Digests::With::SHA256);
    // A digest that was not selected comes back as an empty string.
    EXPECT_EQ(shaOnly.finish().md5, "");
    Digests md5Only(Digests::With::MD5);
    auto empty = md5Only.finish();
    // Without any update this is the MD5 of empty input.
    EXPECT_EQ(empty.md5, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(empty.sha256, "");
}

}  // namespace
}  // namespace shelvora::platform
