#include "core/json_lenient.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace shelvora::core::json {
namespace {

TEST(JsonLenient, ReplacesWhatAStrictDecoderRefusesAndNothingElse) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"title":"Café ☕"})", std::nullopt},
        {"{\"title\":\"caf\xE9\"}", "{\"title\":\"caf\xEF\xBF\xBD\"}"},
        {"\"\xC3\"", "\"\xEF\xBF\xBD\""},  // a sequence cut short
        {R"("\ud800")", R"("\ufffd")"},
        {R"("\uDC00x")", R"("\ufffdx")"},
        {R"("\ud800\u0041")", R"("\ufffd\u0041")"},
        {R"("\ud83d\ude00")", std::nullopt},  // a proper pair
        {R"("\\ud800")", std::nullopt},       // an escaped backslash, then plain text
        {R"({"\udfff":"\ud800\ud800\ude00"})", R"({"\ufffd":"\ufffd\ud800\ude00"})"},
        {R"("\ud8)", std::nullopt},  // cut short: left for the decoder to refuse
        {"\\", std::nullopt},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(WithReplacementCharacters(raw), expected) << raw;
}

}  // namespace
}  // namespace shelvora::core::json
