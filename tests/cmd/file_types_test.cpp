/*
 * Pins the image types that set the cover and avatar tables apart: covers accept .webp but not
 * .heic, and avatars the reverse.
 */
#include "cmd/file_types.hpp"

#include <gtest/gtest.h>

namespace shelvora::cmd {
namespace {

TEST(ImageTypes, CoverAndAvatarTablesDifferOnlyWhereTheyShould) {
    EXPECT_EQ(coverImageTypes().at(".jpeg"), "image/jpeg");
    EXPECT_EQ(coverImageTypes().at(".webp"), "image/webp");
    EXPECT_FALSE(coverImageTypes().contains(".heic"));
    EXPECT_EQ(avatarImageTypes().at(".heic"), "image/heic");
    EXPECT_FALSE(avatarImageTypes().contains(".webp"));
}

}  // namespace
}  // namespace shelvora::cmd
