/*
 * Checks RFC 3339 text in both directions. FormatRFC3339 writes UTC in whole seconds, and
 * ParseRFC3339 gives an instant or an empty optional. The ZonedTime functions keep the offset
 * beside the instant, so a time can be written back with the offset it came with.
 */
#include "core/time.hpp"

#include <gtest/gtest.h>

namespace shelvora::core {
namespace {

using namespace std::chrono;

TEST(Time, FormatsUTCWholeSeconds) {
    EXPECT_EQ(FormatRFC3339(SystemTime{}), "1970-01-01T00:00:00Z");
    SystemTime t = sys_days(2025y / 3 / 1) + 12h + 5s + 999ms;
    // The 999ms are cut off, not rounded up to 06.
    EXPECT_EQ(FormatRFC3339(t), "2025-03-01T12:00:05Z");
    EXPECT_EQ(FormatRFC3339(sys_days(2024y / 2 / 29) + 23h + 59min + 59s), "2024-02-29T23:59:59Z");
}

TEST(Time, ParsesRFC3339AndRefusesEverythingElse) {
    const SystemTime base = sys_days(2025y / 3 / 1) + 12h;
    struct Case {
        const char* text;
        std::optional<SystemTime> want;
    };
    // 14:30 at +02:30 and 09:00 at -03:00 are both 12:00 UTC, hence base. A signed 64-bit count of
    // nanoseconds from 1970 reaches from 1677-09-21 to 2262-04-11, so times just inside those ends
    // parse, while 2262-04-12 and the year 9999 do not.
    const Case cases[] = {
        {"2025-03-01T12:00:00Z", base},
        {"2025-03-01t12:00:00z", base},
        {"2025-03-01T12:00:00.250Z", base + 250ms},
        {"2025-03-01T14:30:00+02:30", base},
        {"2025-03-01T09:00:00-03:00", base},
        {"2025-02-29T12:00:00Z", std::nullopt},
        {"2025-03-01 12:00:00Z", std::nullopt},
        {"2025-03-01T12:00:00", std::nullopt},
        {"2025-03-01T12:00:00.Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T12:00:00+0200", std::nullopt},
        {"2025-03-01T12:00:00Zjunk", std::nullopt},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
        {"2262-04-11T23:47:15Z", sys_days(2262y / 4 / 11) + 23h + 47min + 15s},
        {"1677-09-21T00:12:45Z", sys_days(1677y / 9 / 21) + 12min + 45s},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"2262-04-12T00:00:00Z", std::nullopt},
        {"0001-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRFC3339(c.text), c.want) << c.text;
}

TEST(Time, RoundTripsWholeSeconds) {
    // The time must have no fraction, since FormatRFC3339 would drop it and the two sides would
    // differ.
    SystemTime t = sys_days(2031y / 12 / 31) + 23h + 59min + 58s;
    EXPECT_EQ(ParseRFC3339(FormatRFC3339(t)), t);
}

}  // namespace
}  // namespace shelvora::core

namespace shelvora::core {
namespace {

TEST(ZonedTime, FormatsWithItsOwnOffsetAndTrimmedFraction) {
    // Trailing zeros of the fraction go, so .500000000 becomes .5. The 1969 case lies before the
    // epoch, where the count is negative, and its fraction must still read .25.
    const std::pair<const char*, const char*> cases[] = {
        {"2025-03-07T14:05:09Z", "2025-03-07T14:05:09Z"},
        {"2025-03-07T14:05:09.500000000+01:00", "2025-03-07T14:05:09.5+01:00"},
        {"2025-03-07T14:05:09.123456789-05:30", "2025-03-07T14:05:09.123456789-05:30"},
        {"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.25Z"},
    };
    for (auto [in, out] : cases) {
        auto parsed = ParseRFC3339Zoned(in);
        ASSERT_TRUE(parsed) << in;
        EXPECT_EQ(FormatRFC3339Nano(*parsed), out);
    }
    auto t = ParseRFC3339Zoned("2025-03-07T00:30:00+02:00").value();
    EXPECT_EQ(t.offsetSeconds, 7200);
    CivilTime c = Civil(t);
    EXPECT_EQ(c.day, 7u);
    EXPECT_EQ(c.hour, 0);
    // 00:30 at +02:00 is 22:30 UTC on the day before, so with offset 0 the same instant falls on
    // the 6th.
    EXPECT_EQ(Civil(ZonedTime{t.instant, 0}).day, 6u);
}

}  // namespace
}  // namespace shelvora::core
