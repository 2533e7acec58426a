/*
 * Runs a table of nanosecond counts through FormatDuration and compares the exact text, printing
 * the raw count when a case fails.
 */
#include "core/duration.hpp"

#include <gtest/gtest.h>

namespace shelvora::core {
namespace {

TEST(FormatDuration, LargestUnitsFirstWithoutTrailingZeros) {
    using namespace std::chrono;
    struct Case {
        nanoseconds d;
        const char* want;
    };
    // 3723s is 3600 + 120 + 3, so with one more millisecond it reads 1h2m3.001s.
    const Case cases[] = {
        {0ns, "0s"},
        {850ns, "850ns"},
        {1500ns, "1.5µs"},
        {12'345'678ns, "12.345678ms"},
        {1ms, "1ms"},
        {2500ms, "2.5s"},
        {90s, "1m30s"},
        {3600s, "1h0m0s"},
        {3723s + 1ms, "1h2m3.001s"},
        {-1500ms, "-1.5s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
}

}  // namespace
}  // namespace shelvora::core
