#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace shelvora::core {
namespace {

// RFC 4648 section 10 vectors, plus bytes that land on the two alphabets' differing letters.
TEST(Base64, EncodesTheRFC4648VectorsInBothAlphabets) {
    struct Case {
        std::string_view in, standard, url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
        {std::string_view("\x00\x00", 2), "AAA=", "AAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.in), c.standard) << c.in;
        EXPECT_EQ(Base64URLEncodeNoPad(c.in), c.url) << c.in;
    }
}

}  // namespace
}  // namespace shelvora::core
