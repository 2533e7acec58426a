/*
 * Compares the exact bytes Encode gives for strings, numbers and objects, and the error text when
 * a value cannot be written. The nested helper builds documents at and past the depth limit, and
 * RunOnStackOf repeats the deepest allowed one on a small thread stack, so depth must not cost
 * stack. The last test covers FormatFloatGeneral, whose exponent rules differ from those Encode
 * follows.
 */
#include "core/json_encode.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <limits>

#include "core/number_format.hpp"

namespace shelvora::core::json {
namespace {

TEST(JsonEncode, EscapesHtmlSensitiveCharactersAndControls) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
        {"tab\tnl\ncr\rbs\\", R"("tab\tnl\ncr\rbs\\")"},
        {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xf0\x9f\x93\x9a", "\"caf\xc3\xa9 \xf0\x9f\x93\x9a\""},
        {"bad\xff\xc3(", R"("bad\ufffd\ufffd(")"},
        {"/", R"("/")"},
    };
    for (const auto& c : cases) {
        auto got = Encode(nlohmann::ordered_json(c.in));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want) << c.in;
    }
}

TEST(JsonEncode, PrintsNumbersInTheirShortestExactForm) {
    struct Case {
        nlohmann::ordered_json in;
        std::string want;
    };
    // Plain digits run up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an exponent,
    // written without a padding zero. The largest unsigned value must be printed from its integer
    // form, since a double cannot hold 18446744073709551615 exactly.
    const Case cases[] = {
        {1.0, "1"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {100000.0, "100000"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-1.25e-10, "-1.25e-10"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {42, "42"},
    };
    for (const auto& c : cases) {
        auto got = Encode(c.in);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want) << c.want;
    }
}

TEST(JsonEncode, KeepsInsertionOrderOrSortsKeysEverywhere) {
    nlohmann::ordered_json v;
    v["zeta"] = 1;
    v["alpha"] =
        nlohmann::ordered_json::array({nlohmann::ordered_json{{"b", true}, {"a", nullptr}}});
    v["Mid"] = nlohmann::ordered_json::object();
    auto inserted = Encode(v);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*inserted, R"({"zeta":1,"alpha":[{"b":true,"a":null}],"Mid":{}})");
    auto sorted = Encode(v, KeyOrder::Sorted);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(*sorted, R"({"Mid":{},"alpha":[{"a":null,"b":true}],"zeta":1})");

    // nlohmann::json keeps its object keys sorted, so a comes first even without KeyOrder::Sorted.
    nlohmann::json map = {{"b", "<"}, {"a", 2.5}};
    auto fromMap = Encode(map);
    ASSERT_TRUE(fromMap);
    EXPECT_EQ(*fromMap, R"({"a":2.5,"b":"\u003c"})");
}

TEST(JsonEncode, RefusesValuesJsonCannotHold) {
    auto nan = Encode(nlohmann::ordered_json{{"x", std::numeric_limits<double>::quiet_NaN()}});
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().text(), "json: unsupported value: NaN");
    auto inf = Encode(nlohmann::ordered_json(-std::numeric_limits<double>::infinity()));
    ASSERT_FALSE(inf);
    EXPECT_EQ(inf.error().text(), "json: unsupported value: -Inf");
}

// Nested arrays around an object: `levels` containers in all.
nlohmann::json nested(int levels) {
    // The innermost object already counts as one level, so the loop starts at 1: nested(3) gives
    // [[{}]].
    nlohmann::json value = nlohmann::json::object();
    for (int i = 1; i < levels; ++i)
        value = nlohmann::json::array({std::move(value)});
    return value;
}

TEST(JsonEncode, RefusesNestingDeeperThanADecoderAcceptsInsteadOfOverflowing) {
    auto deepest = Encode(nested(10000));
    ASSERT_TRUE(deepest) << deepest.error().text();
    // Each container prints as two brackets and nothing else, so 10000 levels give 20000 bytes.
    EXPECT_EQ(deepest->size(), 2u * 10000);
    for (int levels : {10001, 1000000}) {
        auto tooDeep = Encode(nested(levels));
        ASSERT_FALSE(tooDeep) << levels;
        EXPECT_EQ(tooDeep.error().text(), "json: exceeded max depth of 10000 nested values");
    }
}

// Runs `job` on a thread whose stack is `bytes` long, as a worker thread's may be.
void RunOnStackOf(std::size_t bytes, const std::function<void()>& job) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // Only the address of job is handed to the new thread, so this function must not return before
    // the join below.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&job)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Any value within the depth limit encodes whatever the stack: a small one, or the larger
// frames of a sanitizer build.
TEST(JsonEncode, EncodesTheDeepestAllowedValueOnASmallStack) {
    const nlohmann::json deepest = nested(10000);
    // Starts as a failure: an assertion inside RunOnStackOf leaves only that helper, and the check
    // below must still fail if the job never ran.
    Result<std::string> encoded = Fail("not run");
    // 128 KiB spread over 10000 levels is about 13 bytes each, too little for one recursive call
    // per level.
    RunOnStackOf(std::size_t{128} * 1024, [&] { encoded = Encode(deepest); });
    ASSERT_TRUE(encoded) << encoded.error().text();
    EXPECT_EQ(encoded->size(), 2u * 10000);
}

TEST(FormatFloatGeneral, SwitchesToExponentOutsideMinusFourToFive) {
    struct Case {
        double in;
        std::string want;
    };
    // 0.0001 has exponent -4 and stays plain, while 0.00001 becomes 1e-05 with two exponent
    // digits. At the other end 123456.5 has exponent 5 and stays plain, and 1234567.5 with
    // exponent 6 does not.
    const Case cases[] = {
        {12.5, "12.5"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456.5, "123456.5"},
        {1234567.5, "1.2345675e+06"},
        {1e21, "1e+21"},
        {-3.5e-300, "-3.5e-300"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatGeneral(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace shelvora::core::json
