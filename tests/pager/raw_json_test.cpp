/*
 * Checks that DecodeJSONString turns a quoted JSON string into UTF-8 and refuses other values and
 * unterminated strings.
 */
#include "pager/raw_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace shelvora::pager {
namespace {

TEST(DecodeJSONString, ResolvesEscapesAndSurrogatePairs) {
    auto s = DecodeJSONString("\"a\\n\\u00e9\\ud83d\\ude00\\ud800x\"");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "a\n\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx");
    EXPECT_FALSE(DecodeJSONString("12"));
    EXPECT_FALSE(DecodeJSONString("\"a"));
}

}  // namespace
}  // namespace shelvora::pager
