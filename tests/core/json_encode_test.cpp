#include "core/json_encode.hpp"

#include <gtest/gtest.h>

namespace shelvora::core {
namespace {

TEST(FormatJSONNumber, ShortestDecimalLiteralOfTheDouble) {
    struct Case {
        double value;
        const char* want;
    };
    const Case cases[] = {
        {0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-1.25e-10, "-1.25e-10"},
        {12345678901234567890.0, "12345678901234567000"},
        {123.456, "123.456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatJSONNumber(c.value), c.want) << c.value;
}

TEST(EncodeJSON, EscapesLikeABrowserSafeEncoder) {
    auto doc = nlohmann::json::parse(R"({"z":[true,null,"a\"b\\c\n\u0001"],"a":"\u2028<"})");
    auto got = EncodeJSON(doc);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, R"({"a":"\u2028\u003c","z":[true,null,"a\"b\\c\n\u0001"]})");
}

}  // namespace
}  // namespace shelvora::core
